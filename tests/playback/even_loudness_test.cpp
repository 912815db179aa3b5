// Tracks made at very different loudness with ffmpeg, each played through the real mixer on SDL's
// disk driver with the gain its measure gives, and the output file measured again: the room hears
// every snippet at the target loudness, and never a peak above the ceiling.

#include "playback/audio_output.h"
#include "playback/loudness.h"
#include "tests/playback/loudness_fixture.h"
#include "tests/support/disk_output.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The snippet each fixture plays: from 2 s to its end.
SnippetWindow snippet() {
    SnippetWindow window;
    window.start_seconds = 2;
    window.play_seconds = 6;
    return window;
}

using loudness_fixture::measure_output;
using loudness_fixture::Source;

class EvenLoudness : public TempHomeTest, public ::testing::WithParamInterface<Source> {
protected:
    // Makes the fixture with ffmpeg: 8 s, its snippet at the source's loudness.
    QString make_fixture() {
        const QString out = in_home(QStringLiteral("%1.flac").arg(GetParam().name));
        return loudness_fixture::make(GetParam(), 8, snippet(), out) ? out : QString();
    }

    // Plays the fixture's snippet as the program does, with `gain_db` or as decoded.
    std::vector<std::int16_t> play(const QString& path, double start,
                                   std::optional<double> gain_db) {
        DiskOutput disk;
        AudioOutput& audio = *disk.audio;
        EXPECT_TRUE(audio.open_audio().ok());
        auto prepared = AudioOutput::prepare_music(path, start, gain_db);
        EXPECT_TRUE(prepared.ok()) << prepared.error().toStdString();
        if (prepared.ok()) {
            auto played = audio.play_prepared(std::move(*prepared), start, 0);
            EXPECT_TRUE(played.ok()) << played.error().toStdString();
            EXPECT_TRUE(wait_until([&] { return !audio.music_playing(); }, 20000));
        }
        return loudness_fixture::read_output(disk.finish());
    }
};

TEST_P(EvenLoudness, EverySnippetReachesTheRoomAtTheTargetAndUnderTheCeiling) {
    const QString path = make_fixture();
    ASSERT_FALSE(path.isEmpty()) << "ffmpeg could not make the fixture";
    const Result<SoundMeasure> measured = measure_track(path, snippet());
    ASSERT_TRUE(measured.ok());
    ASSERT_TRUE(measured->loudness_lufs.has_value());
    EXPECT_NEAR(*measured->loudness_lufs, GetParam().lufs, 0.3);

    const SoundMeasure heard =
        measure_output(play(path, measured->effective_start_seconds, measured->gain_db));
    ASSERT_TRUE(heard.loudness_lufs.has_value());
    ASSERT_TRUE(heard.true_peak_dbtp.has_value());
    EXPECT_NEAR(*heard.loudness_lufs, TARGET_LOUDNESS_LUFS, 1.0)
        << "gain " << measured->gain_db << " dB";
    EXPECT_LE(*heard.true_peak_dbtp, PEAK_CEILING_DBTP);
}

TEST_P(EvenLoudness, WithoutAGainTheTrackPlaysAsDecoded) {
    const QString path = make_fixture();
    ASSERT_FALSE(path.isEmpty()) << "ffmpeg could not make the fixture";
    const Result<SoundMeasure> measured = measure_track(path, snippet());
    ASSERT_TRUE(measured.ok());
    const SoundMeasure heard = measure_output(play(path, 2, std::nullopt));
    ASSERT_TRUE(heard.loudness_lufs.has_value());
    // The gating blocks at the output's edges take in a little of the device's silence.
    EXPECT_NEAR(*heard.loudness_lufs, *measured->loudness_lufs, 0.3);
    EXPECT_NEAR(*heard.true_peak_dbtp, *measured->true_peak_dbtp, 0.1);
}

// The limiter, on its own: a gain far past what the track's peaks allow is held at the ceiling,
// the loud stretch and the quiet one alike, and nothing clips.
TEST_P(EvenLoudness, AGainPastThePeaksIsHeldUnderTheCeiling) {
    const QString path = make_fixture();
    ASSERT_FALSE(path.isEmpty()) << "ffmpeg could not make the fixture";
    const SoundMeasure heard = measure_output(play(path, 0, 30.0));
    ASSERT_TRUE(heard.true_peak_dbtp.has_value());
    EXPECT_LE(*heard.true_peak_dbtp, PEAK_CEILING_DBTP);
    EXPECT_GT(*heard.true_peak_dbtp, PEAK_CEILING_DBTP - 1.0);
}

INSTANTIATE_TEST_SUITE_P(Loudness, EvenLoudness, ::testing::ValuesIn(loudness_fixture::sources()),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
