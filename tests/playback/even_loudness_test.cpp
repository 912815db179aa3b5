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

// Every format the import takes, from the quietest fixture to the loudest: the snippet reaches
// the room at the target, whichever decoder reads it.
class EvenLoudnessInEveryFormat : public TempHomeTest,
                                  public ::testing::WithParamInterface<const char*> {};

TEST_P(EvenLoudnessInEveryFormat, TheQuietestAndTheLoudestReachTheTarget) {
    const QString extension = QString::fromLatin1(GetParam());
    const std::vector<Source> all = loudness_fixture::sources();
    for (const Source& source : {all.front(), all[2]}) {
        SCOPED_TRACE(source.name);
        const QString made = in_home(QStringLiteral("%1.flac").arg(source.name));
        ASSERT_TRUE(loudness_fixture::make(source, 8, snippet(), made));
        const QString path = in_home(QStringLiteral("%1.%2").arg(source.name, extension));
        if (path != made) {
            QStringList args{QStringLiteral("-i"), made};
            if (extension == QStringLiteral("opus") || extension == QStringLiteral("ogg") ||
                extension == QStringLiteral("mp3")) {
                args << QStringLiteral("-b:a") << QStringLiteral("192k");
            }
            ASSERT_TRUE(loudness_fixture::run_ffmpeg(args << path))
                << "ffmpeg made no " << GetParam();
        }
        const Result<SoundMeasure> measured = measure_track(path, snippet());
        ASSERT_TRUE(measured.ok()) << measured.error().toStdString();
        ASSERT_TRUE(measured->loudness_lufs.has_value());

        DiskOutput disk;
        AudioOutput& audio = *disk.audio;
        ASSERT_TRUE(audio.open_audio().ok());
        auto prepared =
            AudioOutput::prepare_music(path, measured->effective_start_seconds, measured->gain_db);
        ASSERT_TRUE(prepared.ok()) << prepared.error().toStdString();
        ASSERT_TRUE(
            audio.play_prepared(std::move(*prepared), measured->effective_start_seconds, 0).ok());
        EXPECT_TRUE(wait_until([&] { return !audio.music_playing(); }, 20000));
        const SoundMeasure heard =
            loudness_fixture::measure_output(loudness_fixture::read_output(disk.finish()));
        ASSERT_TRUE(heard.loudness_lufs.has_value());
        EXPECT_NEAR(*heard.loudness_lufs, TARGET_LOUDNESS_LUFS, 1.0)
            << "made at " << source.lufs << " LUFS, measured " << *measured->loudness_lufs;
        EXPECT_LE(*heard.true_peak_dbtp, PEAK_CEILING_DBTP);
    }
}

INSTANTIATE_TEST_SUITE_P(Loudness, EvenLoudnessInEveryFormat,
                         ::testing::Values("flac", "mp3", "m4a", "mp4", "ogg", "opus", "wav",
                                           "aiff", "wma"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
