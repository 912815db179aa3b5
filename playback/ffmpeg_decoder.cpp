#include "playback/ffmpeg_decoder.h"

#include "common/native_path.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace {

// Decoding starts this far before a seek target and throws the lead-in away: transform codecs
// (AAC) need the frame before the target to rebuild it, and some need more.
constexpr std::int64_t SEEK_PREROLL_MS = 200;

// Consecutive decode errors after which the rest of the stream counts as lost.
constexpr int MAX_DECODE_ERRORS = 64;

const AVRational OUTPUT_TIME_BASE{1, FfmpegDecoder::OUTPUT_RATE};

constexpr std::int64_t MAX_SEEK_FRAMES =
    std::int64_t{FfmpegDecoder::MAX_SEEK_SECONDS} * FfmpegDecoder::OUTPUT_RATE;
constexpr std::int64_t MAX_SILENCE_FILL_FRAMES =
    std::int64_t{FfmpegDecoder::MAX_SILENCE_FILL_MS} * FfmpegDecoder::OUTPUT_RATE / 1000;

// a + b and a - b held within the 64-bit range: a file's timestamps may be anything.
std::int64_t add_saturated(std::int64_t a, std::int64_t b) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    if (b > 0 && a > hi - b) {
        return hi;
    }
    if (b < 0 && a < lo - b) {
        return lo;
    }
    return a + b;
}

std::int64_t sub_saturated(std::int64_t a, std::int64_t b) {
    if (b == std::numeric_limits<std::int64_t>::min()) {
        return a >= 0 ? std::numeric_limits<std::int64_t>::max() : a - b;
    }
    return add_saturated(a, -b);
}

// Left and right gains of one source channel in the stereo mix-down: the front pair (and the wide
// pair) at full level, every other channel of a side on that side at -3 dB, centre and unnamed
// channels on both at -3 dB; the low-frequency effects channels are left out, as in the usual
// downmix.
std::pair<double, double> stereo_gains(AVChannel channel) {
    constexpr double HALF_POWER = 0.7071067811865476;
    switch (channel) {
        case AV_CHAN_FRONT_LEFT:
        case AV_CHAN_WIDE_LEFT:
        case AV_CHAN_STEREO_LEFT:
            return {1.0, 0.0};
        case AV_CHAN_FRONT_RIGHT:
        case AV_CHAN_WIDE_RIGHT:
        case AV_CHAN_STEREO_RIGHT:
            return {0.0, 1.0};
        case AV_CHAN_FRONT_LEFT_OF_CENTER:
        case AV_CHAN_BACK_LEFT:
        case AV_CHAN_SIDE_LEFT:
        case AV_CHAN_TOP_FRONT_LEFT:
        case AV_CHAN_TOP_BACK_LEFT:
        case AV_CHAN_SURROUND_DIRECT_LEFT:
        case AV_CHAN_TOP_SIDE_LEFT:
        case AV_CHAN_BOTTOM_FRONT_LEFT:
            return {HALF_POWER, 0.0};
        case AV_CHAN_FRONT_RIGHT_OF_CENTER:
        case AV_CHAN_BACK_RIGHT:
        case AV_CHAN_SIDE_RIGHT:
        case AV_CHAN_TOP_FRONT_RIGHT:
        case AV_CHAN_TOP_BACK_RIGHT:
        case AV_CHAN_SURROUND_DIRECT_RIGHT:
        case AV_CHAN_TOP_SIDE_RIGHT:
        case AV_CHAN_BOTTOM_FRONT_RIGHT:
            return {0.0, HALF_POWER};
        case AV_CHAN_LOW_FREQUENCY:
        case AV_CHAN_LOW_FREQUENCY_2:
            return {0.0, 0.0};
        default:
            return {HALF_POWER, HALF_POWER};
    }
}

// Gives the resampler a mix-down of `layout` (more than two channels) to stereo that keeps every
// channel: its own matrix drops those it has no rule for (the top and wide ones, or all of an
// unnamed layout). Each side is scaled so that it cannot clip.
int set_stereo_mixdown(SwrContext* resampler, const AVChannelLayout& layout) {
    const int channels = layout.nb_channels;
    std::vector<double> matrix(static_cast<std::size_t>(2 * channels));
    double left_sum = 0;
    double right_sum = 0;
    for (int c = 0; c < channels; ++c) {
        const auto [left, right] =
            stereo_gains(av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(c)));
        matrix[static_cast<std::size_t>(c)] = left;
        matrix[static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = right;
        left_sum += left;
        right_sum += right;
    }
    const double loudest = std::max(left_sum, right_sum);
    if (loudest <= 0) {
        return 0;  // nothing but effects channels: the resampler's own rule serves
    }
    for (double& gain : matrix) {
        gain /= loudest;
    }
    return swr_set_matrix(resampler, matrix.data(), channels);
}

// The samples a codec's decoder hands back before the first one encoded, where neither the
// container nor FFmpeg says so. Windows Media Audio 1 and 2 return one silent transform frame
// first, whose length goes by the sample rate.
std::int64_t unsignalled_delay(const AVCodecParameters& codec) {
    if (codec.codec_id != AV_CODEC_ID_WMAV1 && codec.codec_id != AV_CODEC_ID_WMAV2) {
        return 0;
    }
    const int rate = codec.sample_rate;
    if (rate <= 16000) {
        return 512;
    }
    if (rate <= 22050 || (rate <= 32000 && codec.codec_id == AV_CODEC_ID_WMAV1)) {
        return 1024;
    }
    return 2048;
}

QString ffmpeg_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

}  // namespace

struct FfmpegDecoder::State {
    QString path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream_index = -1;
    AVRational time_base{1, 1};
    std::int64_t start_ts = 0;  // stream timestamp of output frame 0
    // The container keeps an index of every frame's time (MP4/M4A), so seeking by time lands
    // exactly. Elsewhere (MP3's seek guesses from the bitrate) we read forward from the start.
    bool exact_index = false;
    // Packets ending before this stream time are read past without decoding.
    std::int64_t discard_before_ts = INT64_MIN;

    // What the resampler was set up for.
    int in_rate = 0;
    int in_format = -1;
    AVChannelLayout in_layout{};

    bool demux_done = false;
    int decode_errors = 0;
    int last_error = 0;

    // After a seek: the output frame the next decoded samples must line up with.
    bool aligning = true;
    std::int64_t align_to = 0;

    // Opens (or opens again) the file and reads its stream layout.
    int open_input() {
        avformat_close_input(&format);
        int code =
            avformat_open_input(&format, to_c_library_path(path).constData(), nullptr, nullptr);
        if (code >= 0) {
            code = avformat_find_stream_info(format, nullptr);
        }
        return code;
    }

    // Only the audio stream is demuxed; cover art and other streams are skipped unread.
    void skip_other_streams() {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (static_cast<int>(i) != stream_index) {
                format->streams[i]->discard = AVDISCARD_ALL;
            }
        }
    }

    ~State() {
        swr_free(&resampler);
        av_channel_layout_uninit(&in_layout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

Result<std::unique_ptr<FfmpegDecoder>> FfmpegDecoder::open_in_module(const QString& path) {
    auto state = std::make_unique<State>();
    state->path = path;
    int code = state->open_input();
    if (code == AVERROR(EINVAL)) {
        // What the MP3 reader says of a file that only has the name of one.
        code = AVERROR_INVALIDDATA;
    }
    if (code < 0) {
        return decode_failure(path, DecodeError::CannotOpen, ffmpeg_error_text(code));
    }
    const AVCodec* codec = nullptr;
    code = av_find_best_stream(state->format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (code == AVERROR_STREAM_NOT_FOUND) {
        // FFmpeg passes over an audio stream that claims no channels; the host is told the claim.
        for (unsigned i = 0; i < state->format->nb_streams; ++i) {
            const AVCodecParameters* stream = state->format->streams[i]->codecpar;
            if (stream->codec_type == AVMEDIA_TYPE_AUDIO &&
                !channels_ok(stream->ch_layout.nb_channels)) {
                return decode_failure(path, DecodeError::OverLimit,
                                      channels_refused(stream->ch_layout.nb_channels));
            }
        }
        return decode_failure(path, DecodeError::NoAudioStream,
                              QStringLiteral("it holds no audio stream"));
    }
    if (code < 0 || codec == nullptr) {
        const AVCodecID id =
            code >= 0 ? state->format->streams[code]->codecpar->codec_id : AV_CODEC_ID_NONE;
        return decode_failure(
            path, DecodeError::NoDecoder,
            QStringLiteral("no decoder for %1").arg(QString::fromUtf8(avcodec_get_name(id))));
    }
    state->stream_index = code;
    state->skip_other_streams();
    AVStream* stream = state->format->streams[code];
    // Refused before any decoder or resampler is set up for them.
    if (!channels_ok(stream->codecpar->ch_layout.nb_channels)) {
        return decode_failure(path, DecodeError::OverLimit,
                              channels_refused(stream->codecpar->ch_layout.nb_channels));
    }
    if (stream->codecpar->sample_rate != 0 && !sample_rate_ok(stream->codecpar->sample_rate)) {
        return decode_failure(path, DecodeError::OverLimit,
                              sample_rate_refused(stream->codecpar->sample_rate));
    }
    state->exact_index = std::strstr(state->format->iformat->name, "mp4") != nullptr;
    state->time_base = stream->time_base;
    state->start_ts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Audio the decoder hands back ahead of the first sample, which the container does not
    // account for: output frame 0 is the first sample after it.
    const std::int64_t delay_ts =
        av_rescale_q(unsignalled_delay(*stream->codecpar),
                     AVRational{1, std::max(1, stream->codecpar->sample_rate)}, stream->time_base);
    state->start_ts = add_saturated(state->start_ts, delay_ts);

    state->codec = avcodec_alloc_context3(codec);
    if (state->codec == nullptr) {
        return decode_failure(path, DecodeError::Other, ffmpeg_error_text(AVERROR(ENOMEM)));
    }
    code = avcodec_parameters_to_context(state->codec, stream->codecpar);
    if (code >= 0) {
        // Lets the decoder move timestamps past the priming samples it drops.
        state->codec->pkt_timebase = stream->time_base;
        code = avcodec_open2(state->codec, codec, nullptr);
    }
    if (code < 0) {
        return decode_failure(path, DecodeError::NothingDecoded, ffmpeg_error_text(code));
    }
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (state->packet == nullptr || state->frame == nullptr) {
        return decode_failure(path, DecodeError::Other, ffmpeg_error_text(AVERROR(ENOMEM)));
    }

    // The length without the encoder's padding: AAC decoders hand the padding back, so the
    // stream's stated duration is what counts.
    std::int64_t frames = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        frames = av_rescale_q(stream->duration, stream->time_base, OUTPUT_TIME_BASE);
    } else if (state->format->duration != AV_NOPTS_VALUE && state->format->duration > 0) {
        frames =
            av_rescale_q(state->format->duration, AVRational{1, AV_TIME_BASE}, OUTPUT_TIME_BASE);
    }
    if (frames <= 0) {
        return decode_failure(path, DecodeError::NothingDecoded,
                              QStringLiteral("its length cannot be read"));
    }
    frames -= av_rescale_q(delay_ts, stream->time_base, OUTPUT_TIME_BASE);
    frames = std::min(frames, MAX_SEEK_FRAMES);

    std::unique_ptr<FfmpegDecoder> decoder(new FfmpegDecoder(std::move(state)));
    decoder->set_frame_count(frames);
    if (Result<void> first = decoder->decode_first(); !first) {
        return first.failure();
    }
    return decoder;
}

FfmpegDecoder::FfmpegDecoder(std::unique_ptr<State> state)
    : BufferedDecoder(state->path), state_(std::move(state)) {}

FfmpegDecoder::~FfmpegDecoder() = default;

QString FfmpegDecoder::why_nothing_decoded() const {
    const int error = state_->last_error;
    return error < 0 ? ffmpeg_error_text(error) : BufferedDecoder::why_nothing_decoded();
}

bool FfmpegDecoder::seek_source(std::int64_t position) {
    State& s = *state_;
    s.demux_done = false;
    s.decode_errors = 0;

    const std::int64_t target_ts =
        add_saturated(s.start_ts, av_rescale_q(position, OUTPUT_TIME_BASE, s.time_base));
    const std::int64_t preroll = std::max<std::int64_t>(
        av_rescale_q(SEEK_PREROLL_MS, AVRational{1, 1000}, s.time_base),
        av_rescale_q(s.format->streams[s.stream_index]->codecpar->seek_preroll,
                     AVRational{1, std::max(1, s.codec->sample_rate)}, s.time_base));
    const std::int64_t seek_ts = sub_saturated(target_ts, preroll);
    s.discard_before_ts = INT64_MIN;
    if (!(s.exact_index && seek_ts > s.start_ts &&
          av_seek_frame(s.format, s.stream_index, seek_ts, AVSEEK_FLAG_BACKWARD) >= 0)) {
        // From the very beginning, priming and all, as when the file was opened; packets
        // before the lead-in are only read, not decoded, which is quick.
        if (s.open_input() < 0 || s.stream_index >= static_cast<int>(s.format->nb_streams)) {
            return false;
        }
        s.skip_other_streams();
        s.discard_before_ts = seek_ts;
    }
    avcodec_flush_buffers(s.codec);
    swr_free(&s.resampler);
    s.aligning = true;
    s.align_to = position;
    return true;
}

bool FfmpegDecoder::decode_some() {
    State& s = *state_;
    for (;;) {
        const int code = avcodec_receive_frame(s.codec, s.frame);
        if (code == 0) {
            s.decode_errors = 0;
            take_frame();
            av_frame_unref(s.frame);
            return true;
        }
        if (code == AVERROR_EOF) {
            if (s.resampler != nullptr) {
                append_resampled(s.resampler, nullptr, 0);  // what the resampler still holds
            }
            return false;
        }
        if (code != AVERROR(EAGAIN)) {
            s.last_error = code;
            if (++s.decode_errors > MAX_DECODE_ERRORS) {
                return false;
            }
            continue;
        }
        if (s.demux_done) {
            return false;
        }
        const int read = av_read_frame(s.format, s.packet);
        if (read < 0) {
            if (read != AVERROR_EOF) {
                s.last_error = read;
            }
            s.demux_done = true;
            avcodec_send_packet(s.codec, nullptr);  // drain what the decoder holds
            continue;
        }
        const bool before_lead_in =
            s.packet->pts != AV_NOPTS_VALUE && s.discard_before_ts != INT64_MIN &&
            add_saturated(s.packet->pts, std::max<std::int64_t>(0, s.packet->duration)) <
                s.discard_before_ts;
        if (s.packet->stream_index == s.stream_index && !before_lead_in) {
            const int sent = avcodec_send_packet(s.codec, s.packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                // A damaged packet: skip it and go on with the next.
                s.last_error = sent;
                if (++s.decode_errors > MAX_DECODE_ERRORS) {
                    av_packet_unref(s.packet);
                    return false;
                }
            }
        }
        av_packet_unref(s.packet);
    }
}

void FfmpegDecoder::take_frame() {
    State& s = *state_;
    AVFrame* frame = s.frame;
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0) {
        return;
    }
    // A stream may change its format midway; the limits hold for every frame.
    if (frame->ch_layout.nb_channels > MAX_CHANNELS) {
        refuse(channels_refused(frame->ch_layout.nb_channels));
        return;
    }
    if (!sample_rate_ok(frame->sample_rate)) {
        refuse(sample_rate_refused(frame->sample_rate));
        return;
    }
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0) {
        av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
    } else {
        av_channel_layout_copy(&layout, &frame->ch_layout);
    }
    if (s.resampler == nullptr || s.in_rate != frame->sample_rate || s.in_format != frame->format ||
        av_channel_layout_compare(&s.in_layout, &layout) != 0) {
        swr_free(&s.resampler);
        s.resampler = make_output_resampler(layout, frame->format, frame->sample_rate);
        if (s.resampler == nullptr) {
            av_channel_layout_uninit(&layout);
            return;
        }
        s.in_rate = frame->sample_rate;
        s.in_format = frame->format;
        av_channel_layout_uninit(&s.in_layout);
        av_channel_layout_copy(&s.in_layout, &layout);
    }
    const int channels = layout.nb_channels;
    av_channel_layout_uninit(&layout);

    int skip = 0;
    if (s.aligning && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        // Line the first samples up with the target: drop what lies before it, or fill with
        // silence up to a frame that starts after it.
        const AVRational source_rate{1, frame->sample_rate};
        const std::int64_t frame_at = av_rescale_q(
            sub_saturated(frame->best_effort_timestamp, s.start_ts), s.time_base, source_rate);
        const std::int64_t target_at = av_rescale(s.align_to, frame->sample_rate, OUTPUT_RATE);
        const std::int64_t gap = sub_saturated(target_at, frame_at);
        if (gap >= frame->nb_samples) {
            return;  // lead-in before the target
        }
        if (gap < 0) {
            // A short gap keeps the audio in time; a longer one is a jump in the timestamps,
            // and the audio after it follows at once.
            const std::int64_t silence =
                av_rescale(sub_saturated(0, gap), OUTPUT_RATE, frame->sample_rate);
            if (silence > 0 && silence <= MAX_SILENCE_FILL_FRAMES) {
                append_silence(silence);
            }
        } else {
            skip = static_cast<int>(gap);
        }
    }
    s.aligning = false;

    // One pointer per channel: past eight, planar audio keeps them in extended_data only.
    std::array<const std::uint8_t*, MAX_CHANNELS> planes{};
    const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
    if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format))) {
        for (int c = 0; c < channels; ++c) {
            planes[static_cast<std::size_t>(c)] =
                frame->extended_data[c] + static_cast<std::ptrdiff_t>(skip) * bytes;
        }
    } else {
        planes[0] = frame->extended_data[0] + static_cast<std::ptrdiff_t>(skip) * bytes * channels;
    }
    append_resampled(s.resampler, planes.data(), frame->nb_samples - skip);
}

Result<void> FfmpegDecoder::check_libraries_in_module() {
    struct Library {
        const char* name;
        unsigned found;
        unsigned built;
    };
    const Library libraries[] = {
        {"libavformat", avformat_version(), LIBAVFORMAT_VERSION_INT},
        {"libavcodec", avcodec_version(), LIBAVCODEC_VERSION_INT},
        {"libswresample", swresample_version(), LIBSWRESAMPLE_VERSION_INT},
    };
    for (const Library& library : libraries) {
        if (AV_VERSION_MAJOR(library.found) != AV_VERSION_MAJOR(library.built)) {
            return Failure{QStringLiteral("%1 %2.%3 found, %4.x needed")
                               .arg(QString::fromLatin1(library.name))
                               .arg(AV_VERSION_MAJOR(library.found))
                               .arg(AV_VERSION_MINOR(library.found))
                               .arg(AV_VERSION_MAJOR(library.built))};
        }
    }
    return {};
}

SwrContext* make_output_resampler(const AVChannelLayout& layout, int format, int rate) {
    SwrContext* resampler = nullptr;
    // Not const: older FFmpeg takes them so.
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout in{};
    if (av_channel_layout_copy(&in, &layout) < 0 ||
        swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, FfmpegDecoder::OUTPUT_RATE, &in,
                            static_cast<AVSampleFormat>(format), rate, 0, nullptr) < 0 ||
        (in.nb_channels > FfmpegDecoder::OUTPUT_CHANNELS &&
         set_stereo_mixdown(resampler, in) < 0) ||
        swr_init(resampler) < 0) {
        swr_free(&resampler);
    }
    av_channel_layout_uninit(&in);
    return resampler;
}
