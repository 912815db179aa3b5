// A mutated audio file taken as the program takes a track. First the decode path alone: opened,
// its first second read as the mixer reads it, then started 30 s in (the usual start); whatever
// the file claims, what it holds decoded stays small. Then the way NEXT SONG >> starts it: opened
// and readied by the audio output (prepare_music), started (play_prepared) on SDL's dummy driver
// and left to play for a few of the mixer's buffers.

#include "fuzz/fuzz_support.h"
#include "playback/audio_output.h"
#include "playback/ffmpeg_decoder.h"
#include "playback/track_decoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t RATE = TrackDecoder::OUTPUT_RATE;
// What may be held at once: one read's worth, the largest packet and the longest silence fill.
constexpr std::size_t MOST_HELD =
    static_cast<std::size_t>((FfmpegDecoder::MAX_BUFFER_SECONDS + 2) * RATE);

// Opened once for the whole run, as the program opens it once.
AudioOutput* output = nullptr;

void play(TrackDecoder& decoder, std::int64_t from, std::int64_t frames) {
    std::vector<std::int16_t> chunk(2 * 4096);
    for (std::int64_t at = from; at < from + frames;) {
        const std::int64_t got = decoder.read(at, chunk.data(), 4096);
        fuzz::require(got >= 0 && got <= 4096, "a read gave more than it was asked");
        fuzz::require(decoder.buffered_frames() <= MOST_HELD, "the decoder held too much");
        if (got == 0) {
            break;
        }
        at += got;
    }
}

void decode(const QString& path) {
    auto decoder = open_track(path);
    if (!decoder.ok()) {
        fuzz::require(!decoder.error().isEmpty(), "a failure without a reason");
        return;
    }
    TrackDecoder& d = **decoder;
    fuzz::require(d.frame_count() > 0, "an opened track without a length");
    play(d, 0, RATE);
    const std::int64_t start = 30 * RATE;
    if (d.prepare(start).ok()) {
        fuzz::require(d.buffered_frames() <= MOST_HELD, "a start held too much");
        play(d, start, RATE / 4);
    }
}

void start(const QString& path) {
    auto prepared = AudioOutput::prepare_music(path, 0);
    if (!prepared.ok()) {
        fuzz::require(!prepared.error().isEmpty(), "a failure without a reason");
        return;
    }
    auto started = output->play_prepared(std::move(*prepared), 0, 0);
    if (started.ok()) {
        // The mixer reads and mixes on its own thread: a couple of 512-frame buffers.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    } else {
        fuzz::require(!started.error().isEmpty(), "a failure without a reason");
    }
    output->unload_music();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    qputenv("SDL_AUDIODRIVER", "dummy");
    output = new AudioOutput;
    fuzz::require(output->open_audio().ok(), "the dummy audio device did not open");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytes_of(data, size);
    const QString path =
        fuzz::write_scratch(QStringLiteral("track.") + fuzz::audio_suffix(bytes), bytes);
    decode(path);
    start(path);
    return 0;
}
