#include "app/talvix_bingo_app.h"

#include "common/palette.h"
#include "common/random.h"
#include "common/settings.h"
#include "playback/ffmpeg_decoder.h"
#include "playback/game_check.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

namespace {

// Why `file` cannot start `start_seconds` in, in the host's words; `failure` is what the audio
// output said. Looks at the disk: for a worker.
QString why_track_cannot_start(const QString& file, double start_seconds, const QString& failure) {
    const QFileInfo info(file);
    const QString where = QDir::toNativeSeparators(file);
    if (!info.exists()) {
        if (const QString folder = missing_folder_of(file); !folder.isEmpty()) {
            return QStringLiteral(
                       "its folder \"%1\" is missing. Was it moved or renamed, or is its drive "
                       "not plugged in?")
                .arg(folder);
        }
        return QStringLiteral("the file \"%1\" is missing. Was it moved, renamed or deleted?")
            .arg(where);
    }
    if (info.isDir()) {
        return QStringLiteral("\"%1\" is a folder, not an audio file.").arg(where);
    }
    // A pipe or a device could keep a second look waiting for ever.
    if (!info.isFile()) {
        return QStringLiteral("\"%1\" is not an ordinary file (%2).").arg(where, failure);
    }
    if (QFile f(file); !f.open(QIODevice::ReadOnly)) {
        return QStringLiteral("the file \"%1\" cannot be read (%2).").arg(where, f.errorString());
    }
    if (auto decoder = FfmpegDecoder::open(file); decoder.ok()) {
        const double seconds = static_cast<double>((*decoder)->frame_count()) /
                               static_cast<double>(FfmpegDecoder::OUTPUT_RATE);
        if (seconds <= start_seconds) {
            return QStringLiteral("it lasts %1 s, but its snippet starts %2 s in (\"Start(s):\").")
                .arg(QString::number(seconds, 'f', 1))
                .arg(QString::number(start_seconds, 'g', 6));
        }
    }
    return QStringLiteral("the file \"%1\" is not audio that can be played (%2).")
        .arg(where, failure);
}

}  // namespace

void TalvixBingoApp::play_next_song() {
    next_song(/*by_host=*/true);
}

void TalvixBingoApp::next_song(bool by_host) {
    if (round.playlist->empty() || !ensure_audio()) {
        return;
    }
    const bool more = !round.play_queue.empty();
    // The settings the start needs are read first: a field that cannot be read is told, and the
    // song before plays on, its place in the queue kept.
    Result<int> start = more ? read_start_offset() : Result<int>(0);
    Result<double> fade_in = more ? read_fade_in_time() : Result<double>(0.0);
    if (!start || !fade_in) {
        dialogs.show_error(root, QStringLiteral("Error"), !start ? start.error() : fade_in.error());
        return;
    }
    if (by_host && more) {
        if (const std::optional<QString> why = why_nothing_can_play()) {
            if (!dialogs.ask_yes_no(root, QStringLiteral("Play"),
                                    QStringLiteral("No track of this game can play: %1\n\n"
                                                   "Try the next song anyway?")
                                        .arg(*why))) {
                return;
            }
        }
    }
    if (round.current_song && !round.current_song->isEmpty()) {
        force_register_history();
    }
    if (timeline_->opening()) {
        // Passed over while it was still opening: it was never heard.
        note_skipped(loading_track_.title, QStringLiteral("passed over before it started"));
    }
    cancel_auto_play();
    stop_audio_logic();
    song_resumed_silent = false;
    // Nothing is current, and the title counts for nothing, until the track sounds.
    const std::optional<TrackRecord> taken =
        round.take_position(QDateTime::currentMSecsSinceEpoch());
    if (!taken) {
        // The round goes on: cards are checked after the last song, until a confirmed STOP.
        dialogs.show_info(root, QStringLiteral("End"), QStringLiteral("Done!"));
        stop_audio();
        return;
    }
    const TrackRecord& track = *taken;
    // The id is drawn after the run before was stopped, so that run never takes it for its own.
    current_song_id->store(std::uniform_int_distribution<int>(1000, 9999)(random_engine()));
    save_round();
    view_.lbl_song_counter->setText(round.song_counter);
    view_.lbl_now_playing->setText(QStringLiteral("PLAYING: ") + track.title);
    view_.lbl_now_playing->setStyleSheet(
        QStringLiteral("color: %1; background: %2;").arg(TALVIX_GREEN, TALVIX_SLATE));
    // A reveal delay recorded for an earlier song must never be reused for this one, nor the
    // reveal of the song before shown over this one.
    timeline_->forget_reveal();

    // The track opens on a worker, so that a slow or hostile file never holds up the console;
    // it starts once it is ready, unless another song or a stop came first.
    audio.unload_music();
    TrackStart next;
    next.load = track_loads_.issue();
    next.host_start = host_start_of(track.file);
    next.start_seconds = next.host_start.value_or(*start);
    next.fade_in_ms = to_whole_ms(*fade_in);
    next.even = even_loudness;
    if (next.even) {
        // The snippet measured is the one that plays; an unreadable Play(s) is told once the
        // track sounds, and the measure takes the default meanwhile.
        if (const Result<int> play = read_play_duration(); play) {
            next.play_seconds = *play;
        }
        if (const auto known = track_sound.find(track.file); known != track_sound.end()) {
            next.known = known->second;
        }
    }
    open_track_on_worker(next, track);
}

QString TalvixBingoApp::track_sound_file() const {
    return QDir(constants.DATA_FOLDER).filePath(TRACK_SOUND_FILE_NAME);
}

void TalvixBingoApp::load_track_sound() {
    TrackSoundLoad load = load_track_sound_store(track_sound_file());
    track_sound = std::move(load.store);
    track_sound_locked = report_damaged_store(track_sound_file(), load.file);
}

void TalvixBingoApp::save_track_sound() {
    if (track_sound_locked) {
        return;
    }
    // A write that fails loses only measures, which are taken again when the track next plays:
    // nothing for the host to act on in the middle of a show.
    background_.run(
        this,
        [file = track_sound_file(), store = track_sound] {
            (void)save_track_sound_store(file, store);
        },
        [] {}, TRACK_SOUND_LANE);
}

void TalvixBingoApp::remember_track_sound(const QString& file, const MeasuredSound& measured) {
    track_sound[file].measured = measured;
    save_track_sound();
}

void TalvixBingoApp::open_track_on_worker(const TrackStart& next, const TrackRecord& track,
                                          const std::optional<QString>& failed) {
    timeline_->open();
    loading_track_ = track;
    // Never behind a game check or a print run: the pool starts it at once.
    background_.run<OpenedTrack>(
        this,
        [file = track.file, next, failed] {
            // A track not measured yet is measured here, before it sounds: it is never heard at
            // the wrong loudness. A file that cannot be measured plays as decoded, if at all.
            OpenedTrack opened;
            opened.start_seconds = next.start_seconds;
            std::optional<double> gain_db;
            // A pipe or a device can be read only once, and that read is the one that plays.
            if (next.even && !failed && QFileInfo(file).isFile()) {
                const TrackSound* known = next.known ? &*next.known : nullptr;
                const SnippetWindow window =
                    window_for(known, next.start_seconds, next.play_seconds);
                TrackMeasureOutcome outcome = measure_or_recall(
                    file, window, known ? known->measured : std::optional<MeasuredSound>{});
                if (outcome.measured) {
                    gain_db = outcome.measured->sound.gain_db;
                    opened.start_seconds = outcome.measured->sound.effective_start_seconds;
                    if (outcome.decoded) {
                        opened.measured_now = *outcome.measured;
                    }
                }
            }
            opened.prepared = std::make_shared<Result<PreparedMusicHandle>>(
                failed ? Result<PreparedMusicHandle>(Failure{*failed})
                       : AudioOutput::prepare_music(file, opened.start_seconds, gain_db));
            // Why it cannot play is found out here too: a look at the disk can take its time.
            if (!*opened.prepared) {
                opened.why =
                    why_track_cannot_start(file, opened.start_seconds, opened.prepared->error());
            }
            return opened;
        },
        [this, file = track.file, next](OpenedTrack opened) {
            if (shutting_down) {
                return;
            }
            if (opened.measured_now) {
                ++track_measures_on_open_;
                remember_track_sound(file, *opened.measured_now);
            }
            // Where the measure puts the start (past a silent opening) is where it plays from.
            TrackStart started = next;
            started.start_seconds = opened.start_seconds;
            start_prepared_track(started, std::move(*opened.prepared), opened.why);
        },
        Background::AT_ONCE);
}

void TalvixBingoApp::start_prepared_track(const TrackStart& next,
                                          Result<PreparedMusicHandle> prepared,
                                          const QString& why) {
    // A song taken since, a stop or a reset made this one stale: it is freed unheard.
    if (shutting_down || !timeline_->opening() || !next.load.current()) {
        return;
    }
    const TrackRecord track = std::exchange(loading_track_, TrackRecord{});
    if (!prepared) {
        return track_cannot_start(track, why);
    }
    if (Result<void> playing =
            audio.play_prepared(std::move(*prepared), next.start_seconds, next.fade_in_ms);
        !playing) {
        // Found out away from the console, like an open that failed.
        return open_track_on_worker(next, track, playing.error());
    }
    round.track_started(track, QDateTime::currentMSecsSinceEpoch(), next.host_start);
    playing_track_ = track;
    save_round();
    const bool pause_now = timeline_->sound_started();
    ConsoleView::set_button_look(view_.btn_play_pause, QStringLiteral("PAUSE"), TALVIX_ORANGE);
    auto fail = [this](const QString& message) {
        dialogs.show_error(root, QStringLiteral("Error"), message);
    };
    // An unreadable Play(s) is told, and the track plays on with no countdown to end it.
    Result<int> play_time = read_play_duration();
    if (!play_time) {
        return fail(play_time.error());
    }
    timeline_->set_play_time(static_cast<double>(*play_time));
    timeline_->await_reveal();
    start_timer_thread();
    if (Result<void> scheduled = update_second_screen_reveal(); !scheduled) {
        return fail(scheduled.error());
    }
    if (pause_now) {
        toggle_play_pause(true);
    }
}

void TalvixBingoApp::track_cannot_start(const TrackRecord& track, const QString& why) {
    note_skipped(track.title, why);
    // Nothing sounds: the console says so, and the play button starts the next song.
    timeline_->not_started();
    ConsoleView::set_button_look(view_.btn_play_pause, QStringLiteral("PLAY"), TALVIX_GREEN);
    view_.lbl_now_playing->setText(QStringLiteral("SKIPPED: ") + track.title);
    view_.lbl_now_playing->setStyleSheet(
        QStringLiteral("color: %1; background: %2;").arg(TALVIX_RED, TALVIX_SLATE));
    view_.lbl_countdown->setText(QStringLiteral("TIMER: 00.0"));
    // Any song asked for while the host reads makes this stale.
    const LateTicket serial = track_loads_.issue();
    dialogs.show_error(
        root, QStringLiteral("Error"),
        QStringLiteral("\"%1\" cannot play, so it was skipped: %2").arg(track.title, why));
    // The show goes on once the host has read why, unless the host moved on meanwhile or no
    // track of the game can play.
    if (auto_play_active && !shutting_down && serial.current() && !timeline_->opening() &&
        !round.current_song && !why_nothing_can_play()) {
        timeline_->start_auto_play_gap();
    }
}

void TalvixBingoApp::note_skipped(const QString& title, const QString& why) {
    note_round(RoundEvent::Kind::Skipped, title, why);
}

void TalvixBingoApp::show_timeline() {
    const SongTimeline& song = *timeline_;
    is_playing = song.is_playing();
    is_paused = song.is_paused();
    remaining_play_time = song.remaining_play_time();
    last_start_time = song.last_start_time();
    reveal_remaining_ms = song.reveal_remaining_ms();
    last_reveal_start = song.last_reveal_start();
    song_revealed = song.song_revealed();
}

void TalvixBingoApp::force_register_history() {
    if (const std::optional<QString> entry = round.register_current()) {
        view_.history_list->insertItem(0, *entry);
    }
    // The song now counts as heard, even when its title was in the history already.
    save_round();
}

void TalvixBingoApp::stop_audio_logic() {
    // The run stops, a pending reveal is cancelled, and a track still opening is dropped when
    // it is ready.
    timeline_->stop();
    audio.stop_music();
}

void TalvixBingoApp::stop_audio() {
    if (!dialogs_in_use.ask_yes_no(
            DialogKind::StopQuestion, root, QStringLiteral("Stop"),
            QStringLiteral("⚠️ WARNING ⚠️\n\nStop game and RESET session?"))) {
        // A snippet's end that asked goes no further.
        timeline_->stop_question_declined();
        return;
    }
    cancel_auto_play();
    stop_audio_logic();
    end_round(QStringLiteral("STOP"));
    round.reset();
    timeline_->reset();
    song_resumed_silent = false;
    view_.lbl_song_counter->setText(round.song_counter);
    view_.lbl_now_playing->setText(QStringLiteral("READY"));
    view_.lbl_now_playing->setStyleSheet(
        QStringLiteral("color: %1; background: %2;").arg(TALVIX_GREEN, TALVIX_SLATE));
    ConsoleView::set_button_look(view_.btn_play_pause, QStringLiteral("PLAY"), TALVIX_GREEN);
    view_.lbl_countdown->setText(QStringLiteral("TIMER: 00.0"));
    view_.history_list->clear();
    if (second_window) {
        scroll_y = 600;
        draw_tv_static_elements();
    }
}

void TalvixBingoApp::toggle_play_pause(bool force_pause) {
    // An empty title is still a song: only the absence of one makes the button start the game.
    // A resumed round's song is current but silent: there is nothing to pause.
    if (timeline_->opening()) {
        // The track is still opening: the pause (or a resume before it) applies once it sounds.
        timeline_->toggle_pause_when_ready(force_pause);
        return;
    }
    if (!audio_enabled || !round.current_song || song_resumed_silent) {
        if (!force_pause) {
            play_next_song();
        }
        return;
    }
    if (timeline_->is_paused() && force_pause) {
        return;
    }
    if (timeline_->is_paused()) {
        audio.resume_music();
        timeline_->resume();
        ConsoleView::set_button_look(view_.btn_play_pause, QStringLiteral("PAUSE"), TALVIX_ORANGE);
        start_timer_thread();
        if (!timeline_->song_revealed() && timeline_->reveal_remaining_ms() > 0) {
            if (Result<void> scheduled =
                    update_second_screen_reveal(timeline_->reveal_remaining_ms());
                !scheduled) {
                dialogs.show_error(root, QStringLiteral("Error"), scheduled.error());
            }
        }
        note_round(RoundEvent::Kind::Resume);
        return;
    }
    // A pause must not be followed by a song starting behind the host's back.
    cancel_auto_play();
    audio.pause_music();
    // The play time left is kept, the run stops, and a pending reveal holds what it has left.
    timeline_->pause();
    ConsoleView::set_button_look(view_.btn_play_pause, QStringLiteral("RESUME"), TALVIX_GREEN);
    note_round(RoundEvent::Kind::Pause);
}

void TalvixBingoApp::start_timer_thread() {
    timeline_->start_countdown();
}

void TalvixBingoApp::handle_timer_expiry() {
    Result<double> fade_out = read_fade_out_time();
    const int fade_ms = to_whole_ms(fade_out ? *fade_out : 1.0);
    audio.fade_out_music(fade_ms);
    // No longer under way; with AUTO-PLAY the gap starts now, the fade running inside it.
    timeline_->end_snippet(fade_ms, auto_play_active ? SongTimeline::AfterEnd::AutoPlay
                                                     : SongTimeline::AfterEnd::StopQuestion);
    view_.lbl_countdown->setText(QStringLiteral("TIMER: 00.0"));
    if (!fade_out) {
        dialogs.show_error(root, QStringLiteral("Error"), fade_out.error());
    }
    // With AUTO-PLAY the timeline above schedules the next song. Otherwise the STOP question is
    // asked now, unless a box is open: the STOP question itself, or one that must be answered
    // first (it is asked then, from after_dialogs_closed).
    if (!auto_play_active && !dialogs_in_use.any_open()) {
        stop_audio();
    }
}

void TalvixBingoApp::cancel_auto_play() {
    timeline_->cancel_auto_play();
}

void TalvixBingoApp::run_auto_play() {
    if (dialogs_in_use.any_open()) {
        timeline_->hold_auto_play();
        return;
    }
    next_song(/*by_host=*/false);
}

void TalvixBingoApp::when_host_free(std::function<void()> call) {
    if (waiting_for_host_.empty() && !dialogs_in_use.any_open() && !pop) {
        call();
        return;
    }
    waiting_for_host_.push_back(std::move(call));
}

void TalvixBingoApp::run_waiting_for_host() {
    if (waiting_for_host_.empty()) {
        return;
    }
    QTimer::singleShot(0, this, [this] {
        while (!waiting_for_host_.empty() && !dialogs_in_use.any_open() && !pop) {
            std::function<void()> call = std::move(waiting_for_host_.front());
            waiting_for_host_.erase(waiting_for_host_.begin());
            call();
        }
    });
}

void TalvixBingoApp::after_dialogs_closed() {
    run_waiting_for_host();
    using Phase = SongTimeline::Phase;
    if (!timeline_->auto_play_held() && timeline_->phase() != Phase::StopQuestion) {
        return;
    }
    // The answer first reaches the operation that asked: a confirmed STOP cancels what waited.
    QTimer::singleShot(0, this, [this] {
        if (dialogs_in_use.any_open()) {
            return;  // a new question opened meanwhile; its closing comes back here
        }
        if (timeline_->auto_play_held()) {
            run_auto_play();
        } else if (timeline_->phase() == Phase::StopQuestion && round.current_song) {
            // Only while the song that expired is still the one that ended: a pause, a next
            // song or a STOP since has moved the timeline on.
            stop_audio();
        }
    });
}

void TalvixBingoApp::toggle_mute() {
    // Engaging needs a song under way; releasing always works, so that the lowered volume never
    // carries into the next song.
    if (!is_muted && !timeline_->is_playing()) {
        return;
    }
    is_muted = !is_muted;
    audio.set_music_volume(is_muted ? 0.1 : 1.0);
    if (is_muted) {
        ConsoleView::set_button_look(view_.btn_mute, QStringLiteral("UNMUTE"), TALVIX_RED);
    } else {
        ConsoleView::set_button_look(view_.btn_mute, QStringLiteral("TALKOVER"), TALVIX_YELLOW);
    }
}

Result<void> TalvixBingoApp::update_second_screen_reveal(std::optional<double> delay_ms) {
    if (!second_window) {
        return {};
    }
    timeline_->hide_title();
    double d = 0;
    if (delay_ms) {
        d = *delay_ms;
    } else {
        Result<int> seconds = read_reveal_time();
        if (!seconds) {
            return Failure{seconds.error()};
        }
        d = static_cast<double>(*seconds) * 1000.0;
    }
    timeline_->schedule_reveal(d);
    return {};
}

void TalvixBingoApp::reveal_current_song() {
    if (second_window && round.current_song && !round.current_song->isEmpty()) {
        timeline_->revealed();
        force_register_history();
    }
}

void TalvixBingoApp::schedule_reveal_on_guest_open() {
    // Only a song that started and is still under way, whose title is not shown yet, and that
    // has no reveal of its own pending.
    const SongTimeline& song = *timeline_;
    if (!second_window || !round.current_song || !song.is_playing() || !song.reveal_due() ||
        song.reveal_scheduled()) {
        return;
    }
    Result<int> seconds = read_reveal_time();
    if (!seconds) {
        return;
    }
    const double left = std::max(0.0, static_cast<double>(*seconds) * 1000.0 - song.song_time_ms());
    if (song.is_paused()) {
        // Held until the resume, which schedules what is left (at once when nothing is).
        timeline_->hold_reveal(std::max(left, 1.0));
        return;
    }
    if (Result<void> scheduled = update_second_screen_reveal(left); !scheduled) {
        dialogs.show_error(root, QStringLiteral("Error"), scheduled.error());
    }
}

std::optional<QString> TalvixBingoApp::why_nothing_can_play() const {
    const GameCheckView& view = game_check_view;
    const std::size_t total = view.files.size();
    // Only a finished check of this very game says so.
    if (total == 0 || view.checked < total || total != round.playlist->size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < total; ++i) {
        if ((*round.playlist)[i].file != view.files[i]) {
            return std::nullopt;
        }
    }
    // A track too short for the whole snippet still plays what it has.
    QString folder = view.verdicts.front()->missing_folder;
    int missing = 0, unreadable = 0, not_audio = 0;
    for (const std::optional<TrackVerdict>& verdict : view.verdicts) {
        if (verdict->missing_folder != folder) {
            folder.clear();
        }
        switch (verdict->problem) {
            case TrackProblem::Missing:
                ++missing;
                break;
            case TrackProblem::Unreadable:
                ++unreadable;
                break;
            case TrackProblem::Undecodable:
                ++not_audio;
                break;
            case TrackProblem::None:
            case TrackProblem::TooShort:
                return std::nullopt;
        }
    }
    // One folder gone names it; otherwise what is wrong, counted.
    if (!folder.isEmpty()) {
        return QStringLiteral(
                   "its folder \"%1\" is missing. Was it moved or renamed, or is its drive not "
                   "plugged in?")
            .arg(folder);
    }
    QStringList counts;
    const auto count = [&counts](int n, const QString& what) {
        if (n > 0) {
            counts << QStringLiteral("%1 %2").arg(n).arg(what);
        }
    };
    count(missing, QStringLiteral("missing"));
    count(unreadable, QStringLiteral("unreadable"));
    count(not_audio, QStringLiteral("not playable audio"));
    return QStringLiteral("the game check marked all %1 tracks red (%2).")
        .arg(total)
        .arg(counts.join(QStringLiteral(", ")));
}
