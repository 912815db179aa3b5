/*
 * Opens short audio files with FfmpegDecoder and checks the length it reports, the sound it gives,
 * where a jump lands, how much it holds ahead and which files it refuses. A typical test opens a
 * decoder, may call prepare to move to a start frame, then pulls interleaved 16-bit stereo through
 * read until a read comes back empty. The helpers gather those reads and split the two sides, so
 * that a tone can be measured on one side alone. Positions are counted in frames at tones::RATE,
 * while the sample vectors hold two entries per frame, hence the many factors of two.
 */
#include "playback/ffmpeg_decoder.h"
#include "tests/playback/crafted_wav.h"
#include "tests/playback/tone_analysis.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Takes the even entries of interleaved stereo: L0 R0 L1 R1 becomes L0 L1. Indexes into the result
// are therefore frame numbers, which the tone checks rely on.
std::vector<std::int16_t> left_of(const std::vector<std::int16_t>& stereo) {
    std::vector<std::int16_t> left(stereo.size() / 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = stereo[2 * i];
    }
    return left;
}

// The odd entries, so frame i comes from entry 2 * i + 1.
std::vector<std::int16_t> right_of(const std::vector<std::int16_t>& stereo) {
    std::vector<std::int16_t> right(stereo.size() / 2);
    for (std::size_t i = 0; i < right.size(); ++i) {
        right[i] = stereo[2 * i + 1];
    }
    return right;
}

// Largest distance from zero, or 0 for no samples. Widening to int first lets -32768 count as
// 32768, which 16 bits could not hold.
int peak(const std::vector<std::int16_t>& samples) {
    int most = 0;
    for (const std::int16_t s : samples) {
        most = std::max(most, std::abs(int{s}));
    }
    return most;
}

// Up to `frames` frames from `from`, read as the mixer reads: in small pieces until a read comes
// back empty.
std::vector<std::int16_t> read_frames(FfmpegDecoder& decoder, std::int64_t from,
                                      std::int64_t frames) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    std::int64_t done = 0;
    while (done < frames) {
        // The last request shrinks to what is left, so the buffer is not overrun: 4096 frames are
        // asked for as 1531, 1531 and 1034 when each read is filled.
        const auto got = decoder.read(from + done, out.data() + done * 2,
                                      std::min<std::int64_t>(1531, frames - done));
        if (got == 0) {
            break;
        }
        done += got;
    }
    // Cuts off the unfilled tail, so that the size tells callers how much audio there really was.
    out.resize(static_cast<std::size_t>(done) * 2);
    return out;
}

// GoogleTest takes no dots in a parameter's name, so surround_5_1.m4a becomes surround_5_1_m4a.
std::string file_test_name(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// Reads from a frame up to the length the decoder reports. The result is sized from that length
// beforehand and is not cut when a read comes back empty early: the rest stays zero.
std::vector<std::int16_t> read_all(FfmpegDecoder& decoder, std::int64_t from) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(decoder.frame_count() - from) * 2);
    std::int64_t at = from;
    while (at < decoder.frame_count()) {
        // Odd chunk sizes, as the mixer's reads come.
        const auto got = decoder.read(at, out.data() + (at - from) * 2, 1531);
        if (got == 0) {
            break;
        }
        at += got;
    }
    return out;
}

// The parameter is a file name under the audio fixtures. Each test opens its own decoder, so no
// read position carries over between tests.
class DecoderFixtures : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(FfmpegFormats, DecoderFixtures,
                         ::testing::Values("tones_aac.m4a", "tones_alac.m4a", "tones_aac.mp4",
                                           "tones.mp3"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// Looks at the reported length only, without reading. Encoders such as AAC add samples before and
// after the real sound; counting them would give more than four seconds' worth of frames.
TEST(FfmpegDecoder, Mp4LengthLeavesOutTheEncodersPrimingAndPadding) {
    for (const char* name : {"tones_aac.m4a", "tones_alac.m4a", "tones_aac.mp4"}) {
        auto decoder = FfmpegDecoder::open(fixture_path(QStringLiteral("audio/%1").arg(name)));
        ASSERT_TRUE(decoder.ok()) << decoder.error().toStdString();
        EXPECT_EQ((*decoder)->frame_count(), 4 * tones::RATE) << name;
    }
}

TEST_P(DecoderFixtures, DecodesTheWholeTrackAndNoMore) {
    auto decoder = FfmpegDecoder::open(fixture_path(QStringLiteral("audio/%1").arg(GetParam())));
    ASSERT_TRUE(decoder.ok()) << decoder.error().toStdString();
    std::vector<std::int16_t> chunk(2 * 4096);
    std::int64_t total = 0;
    // Starting got at 1 only lets the loop begin: the body replaces it before it is added to
    // total. The empty read that ends the loop adds 0.
    for (std::int64_t got = 1; got > 0; total += got) {
        got = (*decoder)->read(total, chunk.data(), 4096);
    }
    EXPECT_EQ(total, 4 * tones::RATE);
}

TEST_P(DecoderFixtures, EverySecondStartsExactlyOnItsOwnTone) {
    auto decoder = FfmpegDecoder::open(fixture_path(QStringLiteral("audio/%1").arg(GetParam())));
    ASSERT_TRUE(decoder.ok()) << decoder.error().toStdString();
    const auto through = left_of(read_all(**decoder, 0));
    for (int second = 0; second < 4; ++second) {
        // Measuring starts 200 frames into the second, clear of the change of tone, and covers
        // 2205 frames.
        const auto from = static_cast<std::size_t>(second * tones::RATE);
        EXPECT_NEAR(tones::frequency(through, from + 200, from + 2405), tones::ladder_hz(second),
                    15)
            << "second " << second;
        // The last second has no tone after it to change to. For the others the change must fall
        // within 20 ms of the next second's start.
        if (second < 3) {
            const auto change = tones::tone_change(through, from + 200, tones::ladder_hz(second));
            ASSERT_TRUE(change.has_value());
            EXPECT_NEAR(static_cast<double>(*change), static_cast<double>(from + tones::RATE),
                        0.020 * tones::RATE)
                << "second " << second;
        }
    }
}

TEST_P(DecoderFixtures, ReadingFromAPositionGivesWhatReadingThroughGives) {
    auto decoder = FfmpegDecoder::open(fixture_path(QStringLiteral("audio/%1").arg(GetParam())));
    ASSERT_TRUE(decoder.ok()) << decoder.error().toStdString();
    const auto through = left_of(read_all(**decoder, 0));
    // One decoder makes all the jumps in turn, beginning at the end of the track where the read
    // above left it. The list goes forward, back to 0 and forward again, and 441 frames past a
    // second tries a start off the round numbers.
    for (const std::int64_t from : {std::int64_t{tones::RATE}, std::int64_t{2 * tones::RATE + 441},
                                    std::int64_t{0}, std::int64_t{3 * tones::RATE}}) {
        ASSERT_TRUE((*decoder)->prepare(from).ok());
        const auto jumped = left_of(read_all(**decoder, from));
        // Also keeps the comparison below in bounds: with the sizes matching, from + i stays
        // inside the full reading for each i inside the jumped one.
        ASSERT_EQ(jumped.size() + static_cast<std::size_t>(from), through.size());
        int worst = 0;
        // Past the resampler's first few samples the two must agree.
        for (std::size_t i = 64; i < std::min<std::size_t>(jumped.size(), 8192); ++i) {
            worst =
                std::max(worst, std::abs(jumped[i] - through[static_cast<std::size_t>(from) + i]));
        }
        // A small difference is allowed, 64 steps of the 16-bit scale, rather than asking for
        // identical samples.
        EXPECT_LE(worst, 64) << "from frame " << from;
    }
}

// The message names the file without its folder and ends in FFmpeg's own text for invalid data.
// The reason is checked apart from the wording, so code can tell this failure from OverLimit.
TEST(FfmpegDecoder, BrokenFileSaysWhyItCannotBeDecoded) {
    auto decoder = FfmpegDecoder::open(fixture_path(QStringLiteral("audio/broken.m4a")));
    ASSERT_FALSE(decoder.ok());
    EXPECT_EQ(decoder.error(),
              QStringLiteral(
                  "Could not decode \"broken.m4a\": Invalid data found when processing input"));
    EXPECT_EQ(decoder.reason<DecodeError>(), DecodeError::CannotOpen);
}

// Preparing a start two seconds in must leave less than a quarter of a second decoded and waiting,
// so memory does not grow with the start position.
TEST(FfmpegDecoder, DecodesOnlyAShortStretchAhead) {
    auto decoder = FfmpegDecoder::open(fixture_path(QStringLiteral("audio/tones_aac.m4a")));
    ASSERT_TRUE(decoder.ok());
    ASSERT_TRUE((*decoder)->prepare(2 * tones::RATE).ok());
    EXPECT_LT((*decoder)->buffered_frames(), std::size_t{tones::RATE / 4});
}

// Each holds 440 Hz only in its last left channel and 660 Hz only in its last right one (side,
// side, wide): a mix-down that drops or misreads channels past the front pair loses them.
class MultichannelFixtures : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Layouts, MultichannelFixtures,
                         ::testing::Values("surround_5_1.m4a", "surround_7_1.m4a",
                                           "sixteen_channels.m4a"),
                         file_test_name);

TEST_P(MultichannelFixtures, MixesDownToStereoKeepingEachSidesChannels) {
    auto decoder = FfmpegDecoder::open(fixture_path(QStringLiteral("audio/%1").arg(GetParam())));
    ASSERT_TRUE(decoder.ok()) << decoder.error().toStdString();
    const auto stereo = read_frames(**decoder, 0, tones::RATE);
    ASSERT_EQ(stereo.size(), std::size_t{2 * tones::RATE});
    const auto left = left_of(stereo);
    const auto right = right_of(stereo);
    // Finding 440 Hz on the left and 660 Hz on the right shows that the last channels were mixed
    // in and that the sides were not swapped.
    EXPECT_NEAR(tones::frequency(left, 4410, 39690), 440, 5);
    EXPECT_NEAR(tones::frequency(right, 4410, 39690), 660, 5);
    // Heard, and scaled so that the sum of a side's channels cannot clip.
    EXPECT_GT(peak(left), 1000);
    EXPECT_GT(peak(right), 1000);
    EXPECT_LT(peak(left), 32767);
}

// Timestamps that leap hours ahead partway: a start past the leap plays the audio after it at
// once, and nothing is ever held for the hours in between.
class TimestampLeapFixtures : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Leaps, TimestampLeapFixtures, ::testing::Values("leap.ogg", "leap.m4a"),
                         file_test_name);

TEST_P(TimestampLeapFixtures, StartPastTheLeapPlaysWithoutBufferingTheGap) {
    auto decoder = FfmpegDecoder::open(fixture_path(QStringLiteral("audio/%1").arg(GetParam())));
    ASSERT_TRUE(decoder.ok()) << decoder.error().toStdString();
    const std::int64_t start = 30 * tones::RATE;
    auto prepared = (*decoder)->prepare(start);
    ASSERT_TRUE(prepared.ok()) << prepared.error().toStdString();
    // Checked after the jump and again after reading, since either step could fill the gap with
    // stored silence.
    EXPECT_LT((*decoder)->buffered_frames(), std::size_t{tones::RATE});
    const auto heard = left_of(read_frames(**decoder, start, tones::RATE));
    ASSERT_EQ(heard.size(), std::size_t{tones::RATE});
    EXPECT_NEAR(tones::frequency(heard, 2205, 39690), 440, 5);
    EXPECT_LT((*decoder)->buffered_frames(), std::size_t{tones::RATE});
}

TEST_P(TimestampLeapFixtures, ReadThroughEndsWithTheAudioNotAtTheClaimedLength) {
    auto decoder = FfmpegDecoder::open(fixture_path(QStringLiteral("audio/%1").arg(GetParam())));
    ASSERT_TRUE(decoder.ok()) << decoder.error().toStdString();
    // Asks for 60 s, but read_frames stops at the first empty read. The bounds count samples, two
    // per frame, so they mean more than 2 s and less than 4 s of sound.
    const auto heard = read_frames(**decoder, 0, 60 * tones::RATE);
    EXPECT_GT(heard.size(), std::size_t{2 * 2 * tones::RATE});
    EXPECT_LT(heard.size(), std::size_t{2 * 4 * tones::RATE});
    EXPECT_LT((*decoder)->buffered_frames(), std::size_t{tones::RATE});
}

TEST(FfmpegDecoder, ClaimedLengthBeyondTheSeekLimitIsCutAndALaterStartRefused) {
    // The Ogg file claims 10 hours.
    auto decoder = FfmpegDecoder::open(fixture_path(QStringLiteral("audio/leap.ogg")));
    ASSERT_TRUE(decoder.ok()) << decoder.error().toStdString();
    const std::int64_t limit = std::int64_t{FfmpegDecoder::MAX_SEEK_SECONDS} * tones::RATE;
    EXPECT_EQ((*decoder)->frame_count(), limit);
    // The limit is 21600 s and this start is 3600 s later, at 25200 s. That is still inside the 10
    // hours claimed, so it is the limit that refuses it and not the file's length.
    auto late = (*decoder)->prepare(limit + 3600 * std::int64_t{tones::RATE});
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), QStringLiteral("Could not decode \"leap.ogg\": it cannot start 25200 s "
                                           "in: starts go no further than 21600 s, the longest "
                                           "this player plays"));
}

TEST(FfmpegDecoder, RefusesSampleRatesAndChannelCountsNoAudioUses) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        const char* why;
    };
    // Each case breaks one rule: the channel cases use rates within the range, so the message must
    // be about the channels. Zero channels is reported as OverLimit too.
    const Case cases[] = {
        {570000000, 1,
         "its sample rate of 570000000 Hz is outside the 4000 to 768000 Hz this player takes"},
        {768001, 1,
         "its sample rate of 768001 Hz is outside the 4000 to 768000 Hz this player takes"},
        {1000, 1, "its sample rate of 1000 Hz is outside the 4000 to 768000 Hz this player takes"},
        {44100, 40, "it has 40 channels, more than the 32 this player takes"},
        {11025, 0, "it claims 0 channels, so there is nothing to play"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        auto decoder = FfmpegDecoder::open(write_wav_claiming(dir.path(), c.rate, c.channels));
        ASSERT_FALSE(decoder.ok()) << c.rate;
        EXPECT_EQ(decoder.reason<DecodeError>(), DecodeError::OverLimit) << c.rate;
        EXPECT_EQ(decoder.error(),
                  QStringLiteral("Could not decode \"claims.wav\": ") + QLatin1String(c.why));
    }
}

TEST(FfmpegDecoder, TakesTheHighestSampleRateAndMostChannelsAllowed) {
    QTemporaryDir dir;
    // The limits themselves are accepted: 768000 Hz passes where 768001 is refused above. The
    // sound data is still that of tones.wav, read under a false header, so the test asks only that
    // some frames come out.
    for (const auto& [rate, channels] :
         {std::pair<std::uint32_t, std::uint16_t>{768000, 1}, {4000, 1}, {11025, 32}}) {
        auto decoder = FfmpegDecoder::open(write_wav_claiming(dir.path(), rate, channels));
        ASSERT_TRUE(decoder.ok()) << decoder.error().toStdString();
        EXPECT_GT(read_frames(**decoder, 0, 4096).size(), std::size_t{0});
    }
}

}  // namespace
