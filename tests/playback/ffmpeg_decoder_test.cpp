#include "playback/ffmpeg_decoder.h"
#include "tests/playback/tone_analysis.h"
#include "tests/support/app_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

std::vector<std::int16_t> left_of(const std::vector<std::int16_t>& stereo) {
    std::vector<std::int16_t> left(stereo.size() / 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = stereo[2 * i];
    }
    return left;
}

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

class DecoderFixtures : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(FfmpegFormats, DecoderFixtures,
                         ::testing::Values("tones_aac.m4a", "tones_alac.m4a", "tones_aac.mp4",
                                           "tones.mp3"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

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
        const auto from = static_cast<std::size_t>(second * tones::RATE);
        EXPECT_NEAR(tones::frequency(through, from + 200, from + 2405), tones::ladder_hz(second),
                    15)
            << "second " << second;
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
    for (const std::int64_t from : {std::int64_t{tones::RATE}, std::int64_t{2 * tones::RATE + 441},
                                    std::int64_t{0}, std::int64_t{3 * tones::RATE}}) {
        (*decoder)->prepare(from);
        const auto jumped = left_of(read_all(**decoder, from));
        ASSERT_EQ(jumped.size() + static_cast<std::size_t>(from), through.size());
        int worst = 0;
        // Past the resampler's first few samples the two must agree.
        for (std::size_t i = 64; i < std::min<std::size_t>(jumped.size(), 8192); ++i) {
            worst =
                std::max(worst, std::abs(jumped[i] - through[static_cast<std::size_t>(from) + i]));
        }
        EXPECT_LE(worst, 64) << "from frame " << from;
    }
}

TEST(FfmpegDecoder, BrokenFileSaysWhyItCannotBeDecoded) {
    auto decoder = FfmpegDecoder::open(fixture_path(QStringLiteral("audio/broken.m4a")));
    ASSERT_FALSE(decoder.ok());
    EXPECT_EQ(decoder.error(),
              QStringLiteral(
                  "Could not decode \"broken.m4a\": Invalid data found when processing input"));
}

TEST(FfmpegDecoder, DecodesOnlyAShortStretchAhead) {
    auto decoder = FfmpegDecoder::open(fixture_path(QStringLiteral("audio/tones_aac.m4a")));
    ASSERT_TRUE(decoder.ok());
    (*decoder)->prepare(2 * tones::RATE);
    EXPECT_LT((*decoder)->buffered_frames(), std::size_t{tones::RATE / 4});
}

}  // namespace
