#include "playback/loudness.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 44100;

// Runs the ffmpeg program; returns what it wrote to its error stream, where its filters report.
std::optional<QString> run_ffmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                             QStringLiteral("-y")} +
                     arguments);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(ffmpeg.readAllStandardError());
}

// The ffmpeg program's own EBU R128 reading of [start, start + play) of `path`.
struct Reference {
    double loudness_lufs;
    double true_peak_dbtp;
};
std::optional<Reference> reference_measure(const QString& path, double start, double play) {
    const std::optional<QString> log = run_ffmpeg(
        {QStringLiteral("-ss"), QString::number(start), QStringLiteral("-t"), QString::number(play),
         QStringLiteral("-i"), path, QStringLiteral("-af"), QStringLiteral("ebur128=peak=true"),
         QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!log) {
        return std::nullopt;
    }
    const auto summary = log->lastIndexOf(QStringLiteral("Summary:"));
    const QString tail = log->mid(summary);
    const auto loudness = QRegularExpression(QStringLiteral(R"(I:\s+(-?[\d.]+) LUFS)")).match(tail);
    const auto peak = QRegularExpression(QStringLiteral(R"(Peak:\s+(-?[\d.]+) dBFS)")).match(tail);
    if (summary < 0 || !loudness.hasMatch() || !peak.hasMatch()) {
        return std::nullopt;
    }
    return Reference{loudness.captured(1).toDouble(), peak.captured(1).toDouble()};
}

// One stretch of a crafted track: a 997 Hz sine on both sides at `level_dbfs`, or silence.
struct Stretch {
    double seconds;
    std::optional<double> level_dbfs;
};

// Writes a 44.1 kHz 16-bit stereo WAV made of `stretches`, one after the other.
void write_stretches(const QString& path, const std::vector<Stretch>& stretches) {
    std::vector<qint16> samples;
    std::int64_t n = 0;
    for (const Stretch& s : stretches) {
        const auto frames = static_cast<std::int64_t>(std::llround(s.seconds * RATE));
        const double amplitude = s.level_dbfs ? 32767.0 * std::pow(10.0, *s.level_dbfs / 20.0) : 0;
        for (std::int64_t i = 0; i < frames; ++i, ++n) {
            const auto v = static_cast<qint16>(std::lround(
                amplitude * std::sin(2.0 * M_PI * 997.0 * static_cast<double>(n) / RATE)));
            samples.push_back(v);
            samples.push_back(v);
        }
    }
    const auto data_bytes = static_cast<qint32>(samples.size() * 2);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << qint32(36 + data_bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << qint32(16) << qint16(1) << qint16(2) << qint32(RATE) << qint32(RATE * 4) << qint16(4)
        << qint16(16);
    out.writeRawData("data", 4);
    out << data_bytes;
    for (const qint16 s : samples) {
        out << s;
    }
}

}  // namespace

TEST(GainFor, BringsTheTrackToTheTargetUnlessItsPeakWouldPassTheCeiling) {
    struct Case {
        std::optional<double> loudness;
        std::optional<double> peak;
        double gain;
    };
    const Case cases[] = {
        {-24.0, -10.0, 8.0},  // -16 LUFS, peak -2 dBTP: the target
        {-24.0, -6.0, 5.0},   // the target would put the peak at +2: held at -1 dBTP
        {-8.0, -0.5, -8.0},   // loud tracks come down to the target
        {-10.0, std::nullopt, -6.0}, {std::nullopt, -3.0, 0.0},  // nothing measured: left as it is
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(gain_for(c.loudness, c.peak), c.gain);
        if (c.loudness && c.peak) {
            EXPECT_LE(gain_for(c.loudness, c.peak) + *c.peak, PEAK_CEILING_DBTP + 1e-9);
        }
    }
}

// Tracks at set loudness in each format the library takes, measured over the snippet and by the
// ffmpeg program's own meter over the same stretch.
struct LevelCase {
    const char* name;
    const char* source;  // an ffmpeg lavfi source
    const char* extension;
    const char* codec;
};

class LoudnessAgainstReference : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LoudnessAgainstReference, MatchesTheReferenceMeterOverTheSnippet) {
    const LevelCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("track.") + QLatin1String(c.extension));
    ASSERT_TRUE(
        run_ffmpeg({QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"), QLatin1String(c.source),
                    QStringLiteral("-c:a"), QLatin1String(c.codec), path}))
        << "ffmpeg could not make " << c.name;

    const SnippetWindow window{5.0, 8.0, true};
    const Result<SoundMeasure> measured = measure_track(path, window);
    ASSERT_TRUE(measured) << measured.error().toStdString();
    const std::optional<Reference> reference = reference_measure(path, 5.0, 8.0);
    ASSERT_TRUE(reference);

    ASSERT_TRUE(measured->loudness_lufs);
    ASSERT_TRUE(measured->true_peak_dbtp);
    EXPECT_NEAR(*measured->loudness_lufs, reference->loudness_lufs, 0.5);
    EXPECT_NEAR(*measured->true_peak_dbtp, reference->true_peak_dbtp, 0.5);
    EXPECT_DOUBLE_EQ(measured->effective_start_seconds, 5.0);
    // The gain reaches the target, or stops where the peak meets the ceiling.
    EXPECT_DOUBLE_EQ(measured->gain_db, std::min(TARGET_LOUDNESS_LUFS - *measured->loudness_lufs,
                                                 PEAK_CEILING_DBTP - *measured->true_peak_dbtp));
    EXPECT_LE(measured->gain_db + *measured->true_peak_dbtp, PEAK_CEILING_DBTP + 1e-9);
}

// A 997 Hz sine on both sides of level L dBFS reads about L LUFS; pink noise is louder than its
// level says and peaks well above it.
// Every source is stereo: the decoder plays a mono file 3 dB down on each side, which the
// reference, reading the file itself, would not see.
#define CLICKS "0.03*sin(2*PI*997*t)+0.9*lt(mod(t\\,0.5)\\,0.002)*sin(2*PI*3000*t)"
#define SINE(level) \
    "aevalsrc=exprs=" level "*sin(2*PI*997*t)|" level "*sin(2*PI*997*t):s=44100:d=20"
INSTANTIATE_TEST_SUITE_P(
    Levels, LoudnessAgainstReference,
    ::testing::Values(
        LevelCase{"sine_m32_mp3", SINE("0.0251"), "mp3", "libmp3lame"},
        LevelCase{"sine_m24_m4a", SINE("0.0631"), "m4a", "aac"},
        LevelCase{"sine_m16_ogg", SINE("0.1585"), "ogg", "libvorbis"},
        LevelCase{"sine_m8_wav", SINE("0.3981"), "wav", "pcm_s16le"},
        LevelCase{"pink_noise_mp3",
                  "anoisesrc=c=pink:r=44100:a=0.25:d=20:seed=3,pan=stereo|c0=c0|c1=c0", "mp3",
                  "libmp3lame"},
        // A quiet hum under full-scale clicks: the peak, not the target, sets the gain.
        LevelCase{"clicks_over_hum_wav", "aevalsrc=exprs=" CLICKS "|" CLICKS ":s=44100:d=20", "wav",
                  "pcm_s16le"}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });
#undef SINE
#undef CLICKS

// Where a snippet starts after a silent opening. Every track here: start 5 s, play 8 s.
struct SilenceCase {
    const char* name;
    std::vector<Stretch> track;
    bool skip_silence;
    double effective_start;
    std::optional<double> loudness;  // of the window measured, when there is any sound in it
};

class SilentOpening : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(SilentOpening, StartsWhereTheSoundBeginsWithinItsLimits) {
    const SilenceCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("track.wav"));
    write_stretches(path, c.track);

    const Result<SoundMeasure> measured =
        measure_track(path, SnippetWindow{5.0, 8.0, c.skip_silence});
    ASSERT_TRUE(measured) << measured.error().toStdString();
    EXPECT_NEAR(measured->effective_start_seconds, c.effective_start, 0.11);
    ASSERT_EQ(measured->loudness_lufs.has_value(), c.loudness.has_value());
    if (c.loudness) {
        EXPECT_NEAR(*measured->loudness_lufs, *c.loudness, 0.5);
    } else {
        EXPECT_EQ(measured->gain_db, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, SilentOpening,
    ::testing::Values(
        SilenceCase{"SilenceUntilTwentySeconds", {{20, {}}, {20, -20.0}}, true, 20.0, -20.3},
        SilenceCase{"ABreathOfUnderASecondIsKept", {{5.9, {}}, {20, -20.0}}, true, 5.0, -20.3},
        SilenceCase{"NearSilenceCountsAsSilence", {{12, -60.0}, {20, -20.0}}, true, 12.0, -20.3},
        SilenceCase{"QuietButAboveTheThresholdIsSound", {{20, -40.0}}, true, 5.0, -40.3},
        // The sound begins 65 s past the start: the search gives up and the start stays.
        SilenceCase{"SoundMoreThanAMinuteAwayLeavesTheStart",
                    {{70, {}}, {20, -20.0}},
                    true,
                    5.0,
                    std::nullopt},
        SilenceCase{"SoundWithinAMinuteIsFound", {{64, {}}, {20, -20.0}}, true, 64.0, -20.3},
        // Four seconds of sound at the end: the snippet starts 8 s before the end, so it all plays.
        SilenceCase{"TheStartStopsWherePlayStillFits", {{20, {}}, {4, -20.0}}, true, 16.0, -20.3},
        SilenceCase{"TooShortToMoveAtAllKeepsTheStart", {{9, {}}, {3, -20.0}}, true, 5.0, -20.3},
        SilenceCase{
            "AStartTheHostChoseIsTakenAsItIs", {{20, {}}, {20, -20.0}}, false, 5.0, std::nullopt}),
    [](const ::testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

TEST(MeasureTrack, AFileThatCannotBeDecodedFailsWithItsName) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.mp3"));
    write_all(path, QByteArray(4096, 'x'));
    const Result<SoundMeasure> measured = measure_track(path, SnippetWindow{});
    ASSERT_FALSE(measured);
    EXPECT_TRUE(measured.error().contains(QStringLiteral("broken.mp3")))
        << measured.error().toStdString();
}

// FFmpeg refuses this Ogg Vorbis file and libvorbisfile plays it: it is measured the way it
// plays, so it is levelled like any other.
TEST(MeasureTrack, AVorbisFileOnlyLibvorbisReadsIsMeasured) {
    const Result<SoundMeasure> measured = measure_track(
        fixture_path(QStringLiteral("audio/repeated_id.ogg")), SnippetWindow{0.0, 4.0, false});
    ASSERT_TRUE(measured) << measured.error().toStdString();
    ASSERT_TRUE(measured->loudness_lufs.has_value());
    EXPECT_LT(*measured->loudness_lufs, -3.0);
    EXPECT_GT(*measured->loudness_lufs, -60.0);
    EXPECT_NE(measured->gain_db, 0.0);
}

TEST(MeasureTrack, AStartPastTheEndMeasuresNothingAndLeavesTheGain) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("short.wav"));
    write_stretches(path, {{3, -20.0}});
    const Result<SoundMeasure> measured = measure_track(path, SnippetWindow{30.0, 8.0, true});
    ASSERT_TRUE(measured) << measured.error().toStdString();
    EXPECT_FALSE(measured->loudness_lufs);
    EXPECT_EQ(measured->gain_db, 0.0);
    EXPECT_DOUBLE_EQ(measured->effective_start_seconds, 30.0);
}
