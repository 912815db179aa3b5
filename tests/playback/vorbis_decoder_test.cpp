#include "playback/ffmpeg_decoder.h"
#include "playback/track_decoder.h"
#include "playback/vorbis_decoder.h"
#include "tests/playback/crafted_wav.h"
#include "tests/playback/tone_analysis.h"
#include "tests/support/fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

QString audio_fixture(const char* name) {
    return fixture_path(QStringLiteral("audio/%1").arg(QLatin1String(name)));
}

// The left channel of up to `frames` frames from `from`, read in pieces as the mixer reads.
std::vector<std::int16_t> read_left(TrackDecoder& decoder, std::int64_t from, std::int64_t frames) {
    std::vector<std::int16_t> chunk(2 * 1531);
    std::vector<std::int16_t> left;
    for (std::int64_t at = from; at < from + frames;) {
        const std::int64_t got =
            decoder.read(at, chunk.data(), std::min<std::int64_t>(1531, from + frames - at));
        if (got == 0) {
            break;
        }
        for (std::int64_t i = 0; i < got; ++i) {
            left.push_back(chunk[static_cast<std::size_t>(2 * i)]);
        }
        at += got;
    }
    return left;
}

// The fixture repeats its identification header on a page of its own between the comment and
// the setup header: FFmpeg gives up on it, libvorbis plays it whole.
TEST(VorbisFallback, OggThatFfmpegRefusesPlaysThroughLibvorbis) {
    const QString path = audio_fixture("repeated_id.ogg");
    auto ffmpeg = FfmpegDecoder::open(path);
    ASSERT_FALSE(ffmpeg.ok());
    EXPECT_EQ(ffmpeg.reason<DecodeError>(), DecodeError::CannotOpen);
    EXPECT_TRUE(VorbisDecoder::has_vorbis_headers(path));
    auto vorbis = VorbisDecoder::open(path);
    ASSERT_TRUE(vorbis.ok()) << vorbis.error().toStdString();
    EXPECT_EQ((*vorbis)->frame_count(), 4 * tones::RATE);

    const auto left = read_left(**vorbis, 0, 10 * tones::RATE);
    EXPECT_NEAR(static_cast<double>(left.size()), 4.0 * tones::RATE, 0.01 * tones::RATE);
    for (int second = 0; second < 4; ++second) {
        const auto from = static_cast<std::size_t>(second * tones::RATE + 4410);
        EXPECT_NEAR(tones::frequency(left, from, from + 35280), tones::ladder_hz(second), 5)
            << "second " << second;
    }

    auto opened = open_track(path);
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    EXPECT_EQ((*opened)->kind(), DecoderKind::Vorbisfile);
}

TEST(VorbisFallback, StartsOnTheToneOfItsStartSecond) {
    auto vorbis = VorbisDecoder::open(audio_fixture("repeated_id.ogg"));
    ASSERT_TRUE(vorbis.ok()) << vorbis.error().toStdString();
    for (const int start : {2, 1, 3, 0}) {
        const std::int64_t at = std::int64_t{start} * tones::RATE;
        ASSERT_TRUE((*vorbis)->prepare(at).ok());
        EXPECT_LT((*vorbis)->buffered_frames(), std::size_t{tones::RATE / 4});
        const auto left = read_left(**vorbis, at, tones::RATE / 2);
        ASSERT_EQ(left.size(), std::size_t{tones::RATE / 2}) << "start " << start;
        EXPECT_NEAR(tones::frequency(left, 64, 64 + 2205), tones::ladder_hz(start), 20)
            << "start " << start;
        // The tone starts at once, at full level: no lead-in of silence or of the tone before.
        const auto begin = tones::first_sound(left);
        ASSERT_TRUE(begin.has_value());
        EXPECT_LT(*begin, std::size_t{64}) << "start " << start;
    }
}

// Only an Ogg Vorbis file that FFmpeg cannot read goes to libvorbis; a file FFmpeg finds no audio
// in, or audio beyond a limit, goes to no other reader.
TEST(VorbisFallback, OnlyAVorbisFileFfmpegCannotReadGoesToLibvorbis) {
    QTemporaryDir dir;
    const QString noise = dir.filePath(QStringLiteral("noise.ogg"));
    write_all(noise, QByteArray(4000, 'x'));
    const QString text_ogg = dir.filePath(QStringLiteral("notes.ogg"));
    write_all(text_ogg, QByteArray("OggS is not enough"));
    const struct {
        QString path;
        bool ffmpeg_reads;
        bool libvorbis_reads;
        DecoderKind opened_by;  // None: refused
        DecodeError reason;
    } cases[] = {
        {audio_fixture("tones.ogg"), true, true, DecoderKind::Ffmpeg, DecodeError::Other},
        // Its comment header is broken: libvorbis gives up on it, FFmpeg plays it.
        {audio_fixture("bad_comment.ogg"), true, false, DecoderKind::Ffmpeg, DecodeError::Other},
        {audio_fixture("repeated_id.ogg"), false, true, DecoderKind::Vorbisfile,
         DecodeError::Other},
        {noise, false, false, DecoderKind::None, DecodeError::CannotOpen},
        {text_ogg, false, false, DecoderKind::None, DecodeError::CannotOpen},
        {write_wav_claiming(dir.path(), 11025, 0), false, false, DecoderKind::None,
         DecodeError::OverLimit},
    };
    for (const auto& c : cases) {
        const std::string name = c.path.toStdString();
        EXPECT_EQ(FfmpegDecoder::open(c.path).ok(), c.ffmpeg_reads) << name;
        EXPECT_EQ(VorbisDecoder::has_vorbis_headers(c.path), c.libvorbis_reads) << name;
        EXPECT_EQ(VorbisDecoder::open(c.path).ok(), c.libvorbis_reads) << name;
        auto opened = open_track(c.path);
        if (c.opened_by == DecoderKind::None) {
            ASSERT_FALSE(opened.ok()) << name;
            EXPECT_EQ(opened.reason<DecodeError>(), c.reason) << name;
            // FFmpeg's word, the same as for any other file.
            EXPECT_EQ(opened.error(), FfmpegDecoder::open(c.path).error()) << name;
        } else {
            ASSERT_TRUE(opened.ok()) << name << ": " << opened.error().toStdString();
            EXPECT_EQ((*opened)->kind(), c.opened_by) << name;
        }
    }
}

}  // namespace
