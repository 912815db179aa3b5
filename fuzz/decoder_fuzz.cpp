// The decoder opening a mutated audio file and playing its first second, then starting it 30 s
// in (the usual start) as NEXT SONG >> does. Whatever the file claims, what it holds decoded
// stays small.

#include "fuzz/fuzz_support.h"
#include "playback/ffmpeg_decoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <vector>

namespace {

constexpr std::int64_t RATE = FfmpegDecoder::OUTPUT_RATE;
// What may be held at once: one read's worth, the largest packet and the longest silence fill.
constexpr std::size_t MOST_HELD =
    static_cast<std::size_t>((FfmpegDecoder::MAX_BUFFER_SECONDS + 2) * RATE);

void play(FfmpegDecoder& decoder, std::int64_t from, std::int64_t frames) {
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytes_of(data, size);
    const QString path =
        fuzz::write_scratch(QStringLiteral("track.") + fuzz::audio_suffix(bytes), bytes);
    auto decoder = FfmpegDecoder::open(path);
    if (!decoder.ok()) {
        fuzz::require(!decoder.error().isEmpty(), "a failure without a reason");
        return 0;
    }
    FfmpegDecoder& d = **decoder;
    fuzz::require(d.frame_count() > 0, "an opened track without a length");
    play(d, 0, RATE);
    const std::int64_t start = 30 * RATE;
    if (d.prepare(start).ok()) {
        fuzz::require(d.buffered_frames() <= MOST_HELD, "a start held too much");
        play(d, start, RATE / 4);
    }
    return 0;
}
