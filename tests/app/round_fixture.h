#pragma once

#include "common/card_cells.h"
#include "playback/round.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include "verify/verification_dialog.h"

#include <functional>

// The app with games of real tone files in the library file, for tests of the round on disk.
class RoundAppTest : public AppTest {
public:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(media_.isValid());
        wav_ = media_.filePath(QStringLiteral("tone.wav"));
        write_tone_wav(wav_, 2.0);
        start();
    }

    // Adds a game of `n` tracks (each its own copy of the tone) to the library and its file.
    void add_game(const QString& name, int n) {
        auto list = std::make_shared<TrackList>();
        for (int i = 0; i < n; ++i) {
            const QString file = media_.filePath(QStringLiteral("%1 %2.wav").arg(name).arg(i));
            if (!QFile::exists(file)) {
                QFile::copy(wav_, file);
            }
            list->push_back({file, QStringLiteral("%1 song %2").arg(name).arg(i + 1)});
        }
        app().games_library.set(name, list);
        app().save_library();
        app().refresh_game_selector();
    }

    // The host picks `name` from the selector's list.
    void pick_in_selector(const QString& name) {
        QComboBox* selector = app().game_selector();
        const int i = selector->findText(name);
        ASSERT_GE(i, 0);
        selector->setCurrentIndex(i);
        Q_EMIT selector->activated(i);
    }

    void choose_game(const QString& name, int n) {
        add_game(name, n);
        pick_in_selector(name);
    }

    // NEXT SONG >>, noting the song that the console then names, in the order played.
    void play_and_note() {
        play_next(app());
        played_titles.push_back(app().current_song().value_or(QString()));
    }
    // The songs noted so far, each in quotes, as the round's questions list them.
    QString noted_songs() const {
        QStringList quoted;
        for (const QString& t : played_titles) {
            quoted << QStringLiteral("\"%1\"").arg(t);
        }
        return quoted.join(QStringLiteral(", "));
    }
    QStringList played_titles;

    QString data_folder() { return AppPeer(app()).constants().DATA_FOLDER; }
    QString round_file() {
        return QDir(data_folder()).filePath(QStringLiteral("talvix_round.json"));
    }
    QString rounds_folder() { return QDir(data_folder()).filePath(QStringLiteral("Rounds")); }
    QStringList round_logs() {
        return QDir(rounds_folder()).entryList({QStringLiteral("*.txt")}, QDir::Files);
    }

    // The round file as the journal last wrote it.
    Result<SavedRound> read_round() {
        app().flush_round_file();
        return parse_round_file(read_all(round_file()));
    }
    SavedRound saved_round() {
        Result<SavedRound> r = read_round();
        if (!r) {
            ADD_FAILURE() << r.error().toStdString();
            return {};
        }
        return std::move(*r);
    }

    // The program goes without ending its round (what is on disk stays as the journal left it)
    // and starts again; the host answers the questions at start-up from `answers`.
    void crash_and_restart(std::deque<std::optional<bool>> answers) {
        app().flush_round_file();
        outcome().app.reset();
        outcome().root.reset();
        dialogs.shown.clear();
        dialogs.yes_no_answers = std::move(answers);
        start();
        // The start-up questions come once the event loop turns.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        app().flush_round_file();
        EXPECT_TRUE(dialogs.yes_no_answers.empty());
    }

    QStringList history_box() {
        QStringList out;
        for (int i = 0; i < app().history_list()->count(); ++i) {
            out << app().history_list()->item(i)->text();
        }
        return out;
    }

    // The text of the round's log (the only one in the rounds folder), as written so far.
    QString round_log() {
        app().flush_round_file();
        const QStringList logs = round_logs();
        if (logs.size() != 1) {
            ADD_FAILURE() << logs.size() << " logs in the rounds folder";
            return {};
        }
        return QString::fromUtf8(read_all(QDir(rounds_folder()).filePath(logs.front())));
    }

    // A card of these cells, the rest filler, with the free space in the middle.
    static CardRecord card_of(QStringList cells) {
        while (cells.size() < 25) {
            cells << QStringLiteral("Filler %1").arg(cells.size());
        }
        cells[12] = FREE_SPACE;
        return CardRecord(cells.begin(), cells.end());
    }

    // What checking these cards shows the host: each box's title and text, and the winning call.
    QStringList check_cards(const QStringList& numbers) {
        TalvixBingoApp& a = app();
        QStringList answers;
        a.show_bingo_popup();
        for (const QString& number : numbers) {
            const std::size_t before = dialogs.shown.size();
            a.pop_cid_ent->setText(number);
            a.process_popup_verify();
            for (std::size_t i = before; i < dialogs.shown.size(); ++i) {
                answers << dialogs.shown[i].title + QStringLiteral(": ") + dialogs.shown[i].text;
            }
            answers << QStringLiteral("call: ") + a.pop->call_line()->text();
        }
        a.close_pop_and_continue(std::nullopt);
        return answers;
    }

    using AppTest::dialogs;

protected:
    void start() {
        start_app();
        app().console().ent_start_offset->setText(QStringLiteral("0"));
        app().console().ent_fade_in_time->setText(QStringLiteral("0.05"));
        app().console().ent_fade_out_time->setText(QStringLiteral("0.05"));
    }

    QTemporaryDir media_;
    QString wav_;
};
