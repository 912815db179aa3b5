#include "playback/vorbis_decoder.h"

#include "playback/ffmpeg_decoder.h"

#include <QFile>

// The header's ready-made stdio callbacks are not used (files are read through QFile, which
// takes any path on every platform), and unused they only raise warnings.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// How far libvorbisfile looks for the next page while it reads the headers.
constexpr qint64 HEADER_SEARCH_BYTES = 65536;
// What it reads from the file at a time.
constexpr qint64 READ_BYTES = 2048;
// Samples per channel asked of the decoder at a time.
constexpr int DECODE_SAMPLES = 1024;
// Consecutive damaged stretches after which the rest of the stream counts as lost.
constexpr int MAX_DECODE_ERRORS = 64;

constexpr std::int64_t MAX_SEEK_FRAMES =
    std::int64_t{TrackDecoder::MAX_SEEK_SECONDS} * TrackDecoder::OUTPUT_RATE;

// Reads Ogg pages from a file, as libvorbisfile's own page reader does.
class PageReader {
public:
    explicit PageReader(const QString& path) : file_(path) {
        ogg_sync_init(&sync_);
        opened_ = file_.open(QIODevice::ReadOnly);
    }
    ~PageReader() { ogg_sync_clear(&sync_); }
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    bool opened() const { return opened_; }

    // The next page, which must start within HEADER_SEARCH_BYTES of where the last one ended;
    // false at the end of the file, on a read error, or past that.
    bool next(ogg_page& page) {
        const qint64 boundary = offset_ + HEADER_SEARCH_BYTES;
        for (;;) {
            if (offset_ >= boundary) {
                return false;
            }
            const long more = ogg_sync_pageseek(&sync_, &page);
            if (more < 0) {
                offset_ -= more;  // bytes skipped looking for a page
            } else if (more > 0) {
                offset_ += more;
                return true;
            } else {
                char* buffer = ogg_sync_buffer(&sync_, READ_BYTES);
                const qint64 got = buffer == nullptr ? -1 : file_.read(buffer, READ_BYTES);
                if (got <= 0) {
                    return false;
                }
                ogg_sync_wrote(&sync_, static_cast<long>(got));
            }
        }
    }

private:
    QFile file_;
    ogg_sync_state sync_{};
    qint64 offset_ = 0;
    bool opened_ = false;
};

// The Vorbis channel order (1 to 8 channels) as positions in FFmpeg's native order of the same
// speakers: planes[native[i]] takes Vorbis channel i.
struct VorbisLayout {
    std::uint64_t mask;
    std::array<int, 8> native;
};

const VorbisLayout* vorbis_layout(int channels) {
    static const VorbisLayout layouts[] = {
        {AV_CH_LAYOUT_SURROUND, {0, 2, 1}},                // L C R
        {AV_CH_LAYOUT_QUAD, {0, 1, 2, 3}},                 // FL FR RL RR
        {AV_CH_LAYOUT_5POINT0_BACK, {0, 2, 1, 3, 4}},      // FL C FR RL RR
        {AV_CH_LAYOUT_5POINT1_BACK, {0, 2, 1, 4, 5, 3}},   // FL C FR RL RR LFE
        {AV_CH_LAYOUT_6POINT1, {0, 2, 1, 5, 6, 4, 3}},     // FL C FR SL SR RC LFE
        {AV_CH_LAYOUT_7POINT1, {0, 2, 1, 6, 7, 4, 5, 3}},  // FL C FR SL SR RL RR LFE
    };
    if (channels < 3 || channels > 8) {
        return nullptr;
    }
    return &layouts[channels - 3];
}

size_t read_file(void* ptr, size_t size, size_t count, void* source) {
    if (size == 0 || count == 0) {
        return 0;
    }
    const qint64 got = static_cast<QFile*>(source)->read(
        static_cast<char*>(ptr), static_cast<qint64>(size) * static_cast<qint64>(count));
    return got <= 0 ? 0 : static_cast<size_t>(got) / size;
}

int seek_file(void* source, ogg_int64_t offset, int whence) {
    auto* file = static_cast<QFile*>(source);
    qint64 base = 0;
    if (whence == SEEK_CUR) {
        base = file->pos();
    } else if (whence == SEEK_END) {
        base = file->size();
    }
    return base + offset >= 0 && file->seek(base + offset) ? 0 : -1;
}

// libvorbis gives rates as long; the limits' texts take an int.
bool rate_ok(long rate) {
    return rate >= TrackDecoder::MIN_SAMPLE_RATE && rate <= TrackDecoder::MAX_SAMPLE_RATE;
}

QString rate_refused(long rate) {
    return sample_rate_refused(static_cast<int>(std::clamp<long>(rate, INT32_MIN, INT32_MAX)));
}

long tell_file(void* source) {
    return static_cast<long>(static_cast<QFile*>(source)->pos());
}

}  // namespace

struct VorbisDecoder::State {
    QString path;
    QFile file;
    OggVorbis_File vorbis{};
    bool vorbis_open = false;
    // The rate positions are counted in, the first section's.
    long source_rate = 0;

    SwrContext* resampler = nullptr;
    long in_rate = 0;
    int in_channels = 0;
    int decode_errors = 0;

    ~State() {
        swr_free(&resampler);
        if (vorbis_open) {
            ov_clear(&vorbis);
        }
    }
};

bool VorbisDecoder::has_vorbis_headers_in_module(const QString& path) {
    PageReader reader(path);
    if (!reader.opened()) {
        return false;
    }
    ogg_page page{};
    if (!reader.next(page)) {
        return false;
    }
    vorbis_info info;
    vorbis_comment comment;
    ogg_stream_state stream;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    ogg_stream_init(&stream, -1);
    bool found = false;
    bool ok = false;
    std::vector<int> serials;
    ogg_packet packet{};
    [&] {
        // The stream starts with the first pages of each logical stream; the first whose first
        // packet is a Vorbis identification header is the one.
        while (ogg_page_bos(&page) != 0) {
            const int serial = ogg_page_serialno(&page);
            if (std::find(serials.begin(), serials.end(), serial) != serials.end()) {
                return;
            }
            serials.push_back(serial);
            if (!found) {
                ogg_stream_reset_serialno(&stream, serial);
                ogg_stream_pagein(&stream, &page);
                if (ogg_stream_packetout(&stream, &packet) > 0 &&
                    vorbis_synthesis_idheader(&packet) != 0) {
                    found = true;
                    if (vorbis_synthesis_headerin(&info, &comment, &packet) != 0) {
                        return;
                    }
                }
            }
            if (!reader.next(page)) {
                return;
            }
            if (found && ogg_page_serialno(&page) == stream.serialno) {
                ogg_stream_pagein(&stream, &page);
                break;
            }
        }
        if (!found) {
            return;
        }
        // Then the comment and the setup header, from that stream's pages; one more stream's
        // first page is passed over.
        int headers = 1;
        bool other_start = false;
        while (headers < 3) {
            while (headers < 3) {
                const int got = ogg_stream_packetout(&stream, &packet);
                if (got == 0) {
                    break;
                }
                if (got < 0 || vorbis_synthesis_headerin(&info, &comment, &packet) != 0) {
                    return;
                }
                ++headers;
            }
            while (headers < 3) {
                if (!reader.next(page)) {
                    return;
                }
                if (ogg_page_serialno(&page) == stream.serialno) {
                    ogg_stream_pagein(&stream, &page);
                    break;
                }
                if (ogg_page_bos(&page) != 0) {
                    if (other_start) {
                        return;
                    }
                    other_start = true;
                }
            }
        }
        ok = true;
    }();
    ogg_stream_clear(&stream);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return ok;
}

Result<std::unique_ptr<VorbisDecoder>> VorbisDecoder::open_in_module(const QString& path) {
    if (!has_vorbis_headers_in_module(path)) {
        return decode_failure(path, DecodeError::CannotOpen,
                              QStringLiteral("it is not an Ogg Vorbis file libvorbis reads"));
    }
    auto state = std::make_unique<State>();
    state->path = path;
    state->file.setFileName(path);
    if (!state->file.open(QIODevice::ReadOnly)) {
        return decode_failure(path, DecodeError::CannotOpen, state->file.errorString());
    }
    const ov_callbacks callbacks{read_file, seek_file, nullptr, tell_file};
    const int code = ov_open_callbacks(&state->file, &state->vorbis, nullptr, 0, callbacks);
    if (code != 0) {
        return decode_failure(path, DecodeError::CannotOpen,
                              QStringLiteral("libvorbis cannot read it (error %1)").arg(code));
    }
    state->vorbis_open = true;
    // Every section's claims are checked before anything is set up for them.
    const long sections = ov_streams(&state->vorbis);
    for (long i = 0; i < sections; ++i) {
        const vorbis_info* info = ov_info(&state->vorbis, static_cast<int>(i));
        if (info == nullptr) {
            continue;
        }
        if (!channels_ok(info->channels)) {
            return decode_failure(path, DecodeError::OverLimit, channels_refused(info->channels));
        }
        if (!rate_ok(info->rate)) {
            return decode_failure(path, DecodeError::OverLimit, rate_refused(info->rate));
        }
    }
    state->source_rate = ov_info(&state->vorbis, 0)->rate;
    const ogg_int64_t samples = ov_pcm_total(&state->vorbis, -1);
    if (samples <= 0) {
        return decode_failure(path, DecodeError::NothingDecoded,
                              QStringLiteral("its length cannot be read"));
    }
    std::unique_ptr<VorbisDecoder> decoder(new VorbisDecoder(std::move(state)));
    decoder->set_frame_count(
        std::min(av_rescale(samples, OUTPUT_RATE, decoder->state_->source_rate), MAX_SEEK_FRAMES));
    if (Result<void> first = decoder->decode_first(); !first) {
        return first.failure();
    }
    return decoder;
}

VorbisDecoder::VorbisDecoder(std::unique_ptr<State> state)
    : BufferedDecoder(state->path), state_(std::move(state)) {}

VorbisDecoder::~VorbisDecoder() = default;

bool VorbisDecoder::seek_source(std::int64_t position) {
    State& s = *state_;
    s.decode_errors = 0;
    swr_free(&s.resampler);
    // libvorbisfile's seek by sample lands exactly.
    return ov_pcm_seek(&s.vorbis, av_rescale(position, s.source_rate, OUTPUT_RATE)) == 0;
}

bool VorbisDecoder::decode_some() {
    State& s = *state_;
    float** pcm = nullptr;
    int section = 0;
    const long got = ov_read_float(&s.vorbis, &pcm, DECODE_SAMPLES, &section);
    if (got == 0) {
        if (s.resampler != nullptr) {
            append_resampled(s.resampler, nullptr, 0);  // what the resampler still holds
        }
        return false;
    }
    if (got < 0) {
        // A hole or a damaged section: go on with what follows.
        return ++s.decode_errors <= MAX_DECODE_ERRORS;
    }
    s.decode_errors = 0;
    const vorbis_info* info = ov_info(&s.vorbis, section);
    if (info == nullptr) {
        return true;
    }
    if (!channels_ok(info->channels)) {
        refuse(channels_refused(info->channels));
        return false;
    }
    if (!rate_ok(info->rate)) {
        refuse(rate_refused(info->rate));
        return false;
    }
    const int channels = info->channels;
    const VorbisLayout* order = vorbis_layout(channels);
    if (s.resampler == nullptr || s.in_rate != info->rate || s.in_channels != channels) {
        swr_free(&s.resampler);
        AVChannelLayout layout{};
        if (order != nullptr) {
            av_channel_layout_from_mask(&layout, order->mask);
        } else {
            av_channel_layout_default(&layout, channels);
        }
        s.resampler =
            make_output_resampler(layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(info->rate));
        av_channel_layout_uninit(&layout);
        if (s.resampler == nullptr) {
            refuse(QStringLiteral("its audio cannot be converted for playing"));
            return false;
        }
        s.in_rate = info->rate;
        s.in_channels = channels;
    }
    std::array<const std::uint8_t*, MAX_CHANNELS> planes{};
    for (int c = 0; c < channels; ++c) {
        const int to = order != nullptr ? order->native[static_cast<std::size_t>(c)] : c;
        planes[static_cast<std::size_t>(to)] = reinterpret_cast<const std::uint8_t*>(pcm[c]);
    }
    append_resampled(s.resampler, planes.data(), static_cast<int>(got));
    return true;
}
