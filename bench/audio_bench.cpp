// How quickly a track the mixer cannot decode itself starts, and what it costs in memory: a
// 4-minute 256 kb/s AAC .m4a, started 30 s in, as NEXT SONG >> starts every track.
//
//   build/bin/audio_bench
//
// The track is made once per run with the ffmpeg program in a temporary folder. The last
// benchmark plays the files that once broke the decoder, from the test fixtures.

#include "playback/audio_output.h"
#include "playback/ffmpeg_decoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int START_SECONDS = 30;
constexpr int FADE_IN_MS = 1000;

// A 4-minute stereo track of noise (so the encoder spends its whole bit rate), made once.
const QString& long_aac_track() {
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        const QString out = dir.filePath(QStringLiteral("long_256k.m4a"));
        QProcess ffmpeg;
        ffmpeg.start(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("anoisesrc=d=240:c=pink:r=44100:a=0.3:seed=1"),
             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("anoisesrc=d=240:c=pink:r=44100:a=0.3:seed=2"),
             QStringLiteral("-filter_complex"), QStringLiteral("[0][1]amerge=inputs=2"),
             QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
             QStringLiteral("256k"), out});
        if (ffmpeg.waitForFinished(300000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
            ffmpeg.exitCode() == 0 && QFile::exists(out)) {
            path = out;
        }
    }
    return path;
}

// The process's resident memory in bytes, where the system tells it cheaply; -1 elsewhere.
double resident_bytes() {
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                return line.mid(6).trimmed().split(' ').first().toDouble() * 1024;
            }
        }
    }
#endif
    return -1;
}

constexpr double MB = 1024.0 * 1024.0;

// Starts the long AAC track 30 s in, once an iteration, through `start`, which returns the
// milliseconds the UI thread spent (nullopt: the track did not start). Reports the whole wait
// until sound and, apart, the UI thread's share.
void time_starts(benchmark::State& state,
                 const std::function<std::optional<double>(AudioOutput&, const QString&)>& start) {
    const QString& track = long_aac_track();
    if (track.isEmpty()) {
        state.SkipWithError("could not make the track with ffmpeg");
        return;
    }
    AudioOutput audio;
    if (!audio.open_audio().ok()) {
        state.SkipWithError("no audio device");
        return;
    }
    std::vector<double> ms;
    std::vector<double> ui_ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<double> ui = start(audio, track);
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (!ui || !audio.music_playing()) {
            state.SkipWithError("the track did not start");
            return;
        }
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
        ui_ms.push_back(*ui);
        state.PauseTiming();
        QThread::msleep(20);  // let the audio thread play a little, as in a game
        audio.stop_music();
        state.ResumeTiming();
    }
    std::sort(ms.begin(), ms.end());
    std::sort(ui_ms.begin(), ui_ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
    state.counters["ui_median_ms"] = ui_ms[ui_ms.size() / 2];
    state.counters["ui_max_ms"] = ui_ms.back();
}

double ms_since(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Everything on the calling thread.
void BM_LoadToPlayingLongAacAt30s(benchmark::State& state) {
    time_starts(state, [](AudioOutput& audio, const QString& track) -> std::optional<double> {
        QElapsedTimer ui;
        ui.start();
        if (!audio.load_music(track).ok() || !audio.play_music(START_SECONDS, FADE_IN_MS).ok()) {
            return std::nullopt;
        }
        return ms_since(ui);
    });
}
BENCHMARK(BM_LoadToPlayingLongAacAt30s)
    ->UseManualTime()
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond);

// As the console starts a song: the track opens and is set at its start on a worker, and the UI
// thread then only swaps it in and starts it (median ≤ 20 ms until sound is the aim).
void BM_StartToSoundThroughAWorker(benchmark::State& state) {
    time_starts(state, [](AudioOutput& audio, const QString& track) -> std::optional<double> {
        std::optional<Result<PreparedMusicHandle>> prepared;
        std::thread worker(
            [&] { prepared.emplace(AudioOutput::prepare_music(track, START_SECONDS)); });
        worker.join();
        QElapsedTimer ui;
        ui.start();
        if (!prepared->ok() ||
            !audio.play_prepared(std::move(**prepared), START_SECONDS, FADE_IN_MS).ok()) {
            return std::nullopt;
        }
        return ms_since(ui);
    });
}
BENCHMARK(BM_StartToSoundThroughAWorker)
    ->UseManualTime()
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond);

// Extra memory while the track plays (the first track of a run, which also pages in the decoder
// libraries; then a track loaded after it), and after the next track has replaced it ten times.
void BM_MemoryWhileLongAacPlays(benchmark::State& state) {
    const QString& track = long_aac_track();
    if (track.isEmpty()) {
        state.SkipWithError("could not make the track with ffmpeg");
        return;
    }
    for (auto _ : state) {
        AudioOutput audio;
        if (!audio.open_audio().ok()) {
            state.SkipWithError("no audio device");
            return;
        }
        const double opened = resident_bytes();
        // The first track also pages in the decoder libraries' code and tables.
        (void)audio.load_music(track);
        (void)audio.play_music(START_SECONDS, 0);
        QThread::msleep(1000);
        const double first_playing = resident_bytes();
        audio.stop_music();
        (void)audio.load_music(QString());  // a failed load leaves no track behind
        const double before = resident_bytes();

        (void)audio.load_music(track);
        (void)audio.play_music(START_SECONDS, FADE_IN_MS);
        QThread::msleep(1000);
        const double playing = resident_bytes();
        for (int next = 0; next < 10; ++next) {
            (void)audio.load_music(track);
            (void)audio.play_music(START_SECONDS + next, FADE_IN_MS);
            QThread::msleep(200);
        }
        const double after_ten_more = resident_bytes();
        if (before >= 0) {
            state.counters["extra_MB_first_track_cold"] = (first_playing - opened) / MB;
            state.counters["extra_MB_playing"] = (playing - before) / MB;
            state.counters["extra_MB_after_10_next_tracks"] = (after_ten_more - before) / MB;
        }
    }
}
BENCHMARK(BM_MemoryWhileLongAacPlays)->Iterations(1)->Unit(benchmark::kMillisecond);

// For comparison: what decoding the whole track first (an in-memory WAV) would cost before the
// first sound, and the memory it would hold.
void BM_DecodeWholeLongAacTrack(benchmark::State& state) {
    const QString& track = long_aac_track();
    if (track.isEmpty()) {
        state.SkipWithError("could not make the track with ffmpeg");
        return;
    }
    std::vector<std::int16_t> chunk(2 * 4096);
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto decoder = FfmpegDecoder::open(track);
        if (!decoder.ok()) {
            state.SkipWithError("could not decode the track");
            return;
        }
        frames = 0;
        for (std::int64_t got = 1; got > 0; frames += got) {
            got = (*decoder)->read(frames, chunk.data(), 4096);
        }
    }
    state.counters["pcm_MB"] = static_cast<double>(frames) * 4 / MB;
}
BENCHMARK(BM_DecodeWholeLongAacTrack)->Iterations(3)->Unit(benchmark::kMillisecond);

// Files that once crashed the decoder, made it allocate gigabytes or froze it in the resampler's
// set-up, loaded and started as NEXT SONG >> does: the extra memory while each plays (or after it
// failed), the time to load and start it, and whether it plays (1) or failed with a message (0).
void BM_HostileFilesPlayOrFail(benchmark::State& state) {
#ifndef DORRAVAN_FIXTURE_DIR
    state.SkipWithError("built without the test fixtures");
#else
    const QString audio_dir = QStringLiteral(DORRAVAN_FIXTURE_DIR "/audio/");
    QTemporaryDir dir;
    // tones.wav claiming a 570 MHz sample rate.
    const QString fast_wav = dir.filePath(QStringLiteral("fast.wav"));
    {
        QFile in(audio_dir + QStringLiteral("tones.wav"));
        QFile out(fast_wav);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("could not make the WAV");
            return;
        }
        QByteArray wav = in.readAll();
        const std::uint32_t rate = 570000000;
        for (int i = 0; i < 4; ++i) {
            wav[24 + i] = static_cast<char>((rate >> (8 * i)) & 0xff);
            wav[28 + i] = static_cast<char>(((rate * 2ULL) >> (8 * i)) & 0xff);
        }
        out.write(wav);
    }
    const struct {
        const char* name;
        QString path;
        int start_seconds;
    } files[] = {
        {"leap_ogg", audio_dir + QStringLiteral("leap.ogg"), START_SECONDS},
        {"leap_m4a", audio_dir + QStringLiteral("leap.m4a"), START_SECONDS},
        {"sixteen_channels_m4a", audio_dir + QStringLiteral("sixteen_channels.m4a"), 0},
        {"wav_570MHz", fast_wav, 0},
    };
    for (auto _ : state) {
        AudioOutput audio;
        if (!audio.open_audio().ok()) {
            state.SkipWithError("no audio device");
            return;
        }
        // Pages in the decoder libraries first, so that only the files' own cost shows.
        (void)audio.load_music(audio_dir + QStringLiteral("tones_aac.m4a"));
        (void)audio.play_music(1, 0);
        QThread::msleep(300);
        audio.stop_music();
        for (const auto& file : files) {
            const double before = resident_bytes();
            QElapsedTimer timer;
            timer.start();
            const bool plays = audio.load_music(file.path).ok() &&
                               audio.play_music(file.start_seconds, FADE_IN_MS).ok();
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            QThread::msleep(500);
            const std::string name = file.name;
            state.counters[name + "_plays"] = plays ? 1 : 0;
            state.counters[name + "_ms"] = ms;
            if (before >= 0) {
                state.counters[name + "_extra_MB"] = (resident_bytes() - before) / MB;
            }
            audio.stop_music();
        }
    }
#endif
}
BENCHMARK(BM_HostileFilesPlayOrFail)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
