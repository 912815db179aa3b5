// Every accepted format played through the real mixer on SDL's disk driver, whose output file is
// then read back: the tone ladder fixtures show where in the track playback started, and the
// loudness over time shows fades and pauses.

#include "playback/audio_output.h"
#include "tests/playback/tone_analysis.h"
#include "tests/support/disk_output.h"
#include "tests/support/fixture.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

class EveryFormat : public TempHomeTest, public ::testing::WithParamInterface<const char*> {
protected:
    QString path() const { return fixture_path(QStringLiteral("audio/%1").arg(GetParam())); }

    // Starts the fixture as the program starts a track: opened and readied, then played.
    void start(AudioOutput& audio, int start_seconds, int fade_in_ms) {
        auto prepared = AudioOutput::prepare_music(path(), start_seconds);
        ASSERT_TRUE(prepared.ok()) << prepared.error().toStdString();
        auto played = audio.play_prepared(std::move(*prepared), start_seconds, fade_in_ms);
        ASSERT_TRUE(played.ok()) << played.error().toStdString();
    }

    // Starts the fixture, then waits for the track to end.
    std::vector<std::int16_t> play_through(DiskOutput& disk, int start_seconds, int fade_in_ms) {
        AudioOutput& audio = *disk.audio;
        EXPECT_TRUE(audio.open_audio().ok());
        start(audio, start_seconds, fade_in_ms);
        EXPECT_TRUE(wait_until([&] { return !audio.music_playing(); }, 20000));
        return tones::left_channel_of_file(disk.finish());
    }
};

std::string format_name(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat,
                         ::testing::Values("tones_aac.m4a", "tones_alac.m4a", "tones_aac.mp4",
                                           "tones.mp3", "tones.ogg", "tones.wav", "tones.flac",
                                           "tones.opus", "tones.aif", "tones.aiff", "tones.wma",
                                           "repeated_id.ogg"),
                         format_name);

constexpr double WITHIN_20_MS = 0.020 * tones::RATE;

TEST_P(EveryFormat, StartsOnTheToneOfItsStartSecondAndChangesToneExactlyOneSecondLater) {
    for (const int start : {0, 1, 2}) {
        // FFmpeg's WMA encoder keeps nothing of the first 46 ms of its input, so from the start
        // that file's first sound comes late; starts further in show where it starts.
        if (start == 0 && QLatin1String(GetParam()) == QLatin1String("tones.wma")) {
            continue;
        }
        DiskOutput disk(0);
        const auto out = play_through(disk, start, 0);
        const auto begin = tones::first_sound(out);
        ASSERT_TRUE(begin.has_value()) << "start " << start;
        const double hz = tones::ladder_hz(start);
        EXPECT_NEAR(tones::frequency(out, *begin + 64, *begin + 64 + 2205), hz, 20)
            << "start " << start;
        // The next tone begins one second of track time after the start: a start that is off
        // moves this boundary by as much.
        const auto change = tones::tone_change(out, *begin + 64, hz);
        ASSERT_TRUE(change.has_value()) << "start " << start;
        EXPECT_NEAR(static_cast<double>(*change - *begin), tones::RATE, WITHIN_20_MS)
            << "start " << start;
        EXPECT_NEAR(tones::frequency(out, *change + 441, *change + 441 + 2205),
                    tones::ladder_hz(start + 1), 20)
            << "start " << start;
        // ... and the track plays to its end, (4 - start) seconds in all.
        const auto end = tones::last_sound(out);
        EXPECT_NEAR(static_cast<double>(*end - *begin), (4 - start) * tones::RATE, WITHIN_20_MS)
            << "start " << start;
    }
}

TEST_P(EveryFormat, FadesInFromSilence) {
    DiskOutput disk(0);
    const auto out = play_through(disk, 2, 500);
    const auto begin = tones::first_sound(out);
    ASSERT_TRUE(begin.has_value());
    EXPECT_NEAR(tones::frequency(out, *begin, *begin + 4410), tones::ladder_hz(2), 20);
    const std::size_t window = 441;  // 10 ms
    const double early = tones::rms(out, *begin, window);
    const double middle = tones::rms(out, *begin + tones::RATE / 4, window);
    const double full = tones::rms(out, *begin + tones::RATE * 7 / 10, window);
    EXPECT_LT(early, 0.2 * full);
    EXPECT_GT(middle, 1.5 * early);
    EXPECT_LT(middle, 0.8 * full);
}

TEST_P(EveryFormat, FadeOutEndsTheTrackEarly) {
    DiskOutput disk(2);
    AudioOutput& audio = *disk.audio;
    ASSERT_TRUE(audio.open_audio().ok());
    start(audio, 0, 0);
    audio.fade_out_music(500);
    EXPECT_TRUE(audio.music_fading_out());
    EXPECT_TRUE(wait_until([&] { return !audio.music_playing(); }, 20000));
    const auto out = tones::left_channel_of_file(disk.finish());
    const auto begin = tones::first_sound(out);
    const auto end = tones::last_sound(out);
    ASSERT_TRUE(begin && end);
    const auto length = static_cast<double>(*end - *begin);
    // Half a second of fade (plus the buffer or two played before it began), not four seconds.
    EXPECT_GT(length, 0.40 * tones::RATE);
    EXPECT_LT(length, 0.70 * tones::RATE);
    const std::size_t window = 441;
    const double loud = tones::rms(out, *begin + window, window);
    const double half = tones::rms(out, *begin + static_cast<std::size_t>(length / 2), window);
    const double last = tones::rms(out, *end - window, window);
    EXPECT_LT(half, 0.85 * loud);
    EXPECT_LT(last, 0.25 * loud);
}

TEST_P(EveryFormat, PauseAndResumeGoOnFromWhereItStoppedRealTime) {
    DiskOutput disk(2);
    AudioOutput& audio = *disk.audio;
    ASSERT_TRUE(audio.open_audio().ok());
    start(audio, 1, 0);
    QThread::msleep(150);
    audio.pause_music();
    ASSERT_TRUE(audio.music_paused());
    ASSERT_TRUE(audio.music_playing()) << "the track ended before the pause";
    QThread::msleep(150);
    audio.resume_music();
    EXPECT_FALSE(audio.music_paused());
    EXPECT_TRUE(wait_until([&] { return !audio.music_playing(); }, 20000));
    const auto out = tones::left_channel_of_file(disk.finish());

    std::size_t gap_length = 0;
    const auto gap = tones::longest_silence_inside(out, &gap_length);
    ASSERT_TRUE(gap.has_value());
    EXPECT_GT(gap_length, std::size_t{2048}) << "no pause in the output";
    const auto begin = tones::first_sound(out);
    const auto end = tones::last_sound(out);
    EXPECT_NEAR(tones::frequency(out, *begin + 64, *begin + 64 + 2205), tones::ladder_hz(1), 20);
    // Nothing skipped and nothing played twice: the sound adds up to the three seconds from the
    // start position.
    const auto sounding = static_cast<double>(*end - *begin + 1 - gap_length);
    EXPECT_NEAR(sounding, 3 * tones::RATE, WITHIN_20_MS);
}

TEST(BrokenTrack, SaysWhyItCannotBePlayed) {
    DiskOutput disk(0);
    ASSERT_TRUE(disk.audio->open_audio().ok());
    auto loaded = disk.audio->load_music(fixture_path(QStringLiteral("audio/broken.m4a")));
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), QStringLiteral("Could not decode \"broken.m4a\": Invalid data "
                                             "found when processing input"));
    EXPECT_FALSE(loaded.error().contains(QLatin1String("ModPlug")));
}

}  // namespace
