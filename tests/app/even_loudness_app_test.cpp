// The program's sound, written to a file by SDL's disk driver, for tracks made at very different
// loudness: with "Even loudness" on, each snippet reaches the room at the target loudness and
// under the peak ceiling, measured on the worker that opened it and kept in the store; off, each
// plays as it was made.

#include "playback/track_sound_store.h"
#include "tests/playback/loudness_fixture.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

using loudness_fixture::Source;

// The snippet every track plays: 1 s in, for 3 s.
SnippetWindow snippet() {
    SnippetWindow window;
    window.start_seconds = 1;
    window.play_seconds = 3;
    return window;
}

class EvenLoudnessApp : public AppTest, public ::testing::WithParamInterface<Source> {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(media_.isValid());
        track_ = media_.filePath(QStringLiteral("%1.flac").arg(GetParam().name));
        ASSERT_TRUE(loudness_fixture::make(GetParam(), 6, snippet(), track_))
            << "ffmpeg could not make the fixture";
        out_ = media_.filePath(QStringLiteral("out.raw"));
        old_driver_ = qgetenv("SDL_AUDIODRIVER");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(out_));
        TalvixBingoApp& a = start_app();
        a.console().ent_start_offset->setText(QStringLiteral("1"));
        a.console().ent_play_duration->setText(QStringLiteral("3"));
        a.console().ent_fade_in_time->setText(QStringLiteral("0"));
        a.console().ent_fade_out_time->setText(QStringLiteral("0.05"));
        a.console().chk_auto_play->setChecked(false);
        ASSERT_TRUE(a.audio_enabled);
    }
    void TearDown() override {
        AppTest::TearDown();
        qputenv("SDL_AUDIODRIVER", old_driver_);
        qunsetenv("SDL_DISKAUDIOFILE");
    }

    // Plays the one song of the game to the end of its snippet, ends the program (which closes
    // the device and so the file) and measures what the room heard.
    SoundMeasure play_snippet() {
        TalvixBingoApp& a = app();
        load_game_of(a, track_, {QStringLiteral("Track")});
        // With auto-play off the snippet ends on the stop question: the host plays on.
        dialogs.yes_no_answers.push_back(false);
        play_next(a);
        EXPECT_TRUE(a.is_playing);
        EXPECT_TRUE(wait_until([&] { return !AppPeer(a).audio().music_playing(); }, 8000));
        stop_app();
        return loudness_fixture::measure_output(loudness_fixture::read_output(out_));
    }

    QString store_file() const {
        return in_home(QStringLiteral("Desktop/Talvix_Music_Bingo/%1").arg(TRACK_SOUND_FILE_NAME));
    }

    QTemporaryDir media_;
    QString track_, out_;
    QByteArray old_driver_;
};

TEST_P(EvenLoudnessApp, OnTheSnippetIsHeardAtTheTargetAndItsMeasureIsKept) {
    ASSERT_TRUE(app().console().chk_even_loudness->isChecked());
    const SoundMeasure heard = play_snippet();
    ASSERT_TRUE(heard.loudness_lufs.has_value());
    ASSERT_TRUE(heard.true_peak_dbtp.has_value());
    EXPECT_NEAR(*heard.loudness_lufs, TARGET_LOUDNESS_LUFS, 1.0);
    EXPECT_LE(*heard.true_peak_dbtp, PEAK_CEILING_DBTP);

    // Measured on the track's worker, and saved for the next night.
    const TrackSoundLoad kept = load_track_sound_store(store_file());
    ASSERT_EQ(kept.store.count(track_), 1u);
    const auto& measured = kept.store.at(track_).measured;
    ASSERT_TRUE(measured.has_value());
    EXPECT_EQ(measured->window, snippet());
    EXPECT_NEAR(*measured->sound.loudness_lufs, GetParam().lufs, 0.3);
}

TEST_P(EvenLoudnessApp, OffTheTrackPlaysAsItWasMade) {
    QTest::mouseClick(app().console().chk_even_loudness, Qt::LeftButton);
    ASSERT_FALSE(AppPeer(app()).even_loudness());
    const SoundMeasure heard = play_snippet();
    ASSERT_TRUE(heard.loudness_lufs.has_value());
    // The snippet from "Start(s):" itself, silence and all, as decoded.
    SnippetWindow as_set = snippet();
    as_set.skip_silence = false;
    const Result<SoundMeasure> made = measure_track(track_, as_set);
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE(made->loudness_lufs.has_value());
    // The snippet ends on a timer, so a little more or less of it is heard; every fixture is
    // far from the target, which leveling would have brought it to.
    EXPECT_NEAR(*heard.loudness_lufs, *made->loudness_lufs, 1.0);
    EXPECT_GT(std::abs(*heard.loudness_lufs - TARGET_LOUDNESS_LUFS), 3.0);
    EXPECT_NEAR(*heard.true_peak_dbtp, *made->true_peak_dbtp, 0.5);
    EXPECT_FALSE(QFile::exists(store_file()));
}

INSTANTIATE_TEST_SUITE_P(Loudness, EvenLoudnessApp,
                         ::testing::ValuesIn(loudness_fixture::sources()),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
