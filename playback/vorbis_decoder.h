#pragma once

#include "common/result.h"
#include "playback/buffered_decoder.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct SwrContext;

// Decodes an Ogg Vorbis file with libvorbisfile into the output format, on demand from any
// position. For the Vorbis files FFmpeg refuses; every other track goes through FFmpeg.
class VorbisDecoder : public BufferedDecoder {
public:
    // Whether `path` holds an Ogg stream whose three Vorbis headers libvorbisfile reads, checked
    // page by page as libvorbisfile looks for them: what counts as an Ogg Vorbis file. Nothing
    // else is handed to libvorbisfile, so a file it would give up on halfway through its set-up
    // never reaches it.
    static bool has_vorbis_headers(const QString& path);

    // Opens `path` and decodes its first samples, so a file that cannot be played fails here,
    // with a DecodeError as the failure's reason.
    static Result<std::unique_ptr<VorbisDecoder>> open(const QString& path);

    // The work of has_vorbis_headers and open, done inside the codec module (codec_module.h);
    // everyone else calls those, which load the module first.
    static bool has_vorbis_headers_in_module(const QString& path);
    static Result<std::unique_ptr<VorbisDecoder>> open_in_module(const QString& path);

    ~VorbisDecoder() override;
    VorbisDecoder(const VorbisDecoder&) = delete;
    VorbisDecoder& operator=(const VorbisDecoder&) = delete;

    DecoderKind kind() const override { return DecoderKind::Vorbisfile; }

private:
    struct State;
    explicit VorbisDecoder(std::unique_ptr<State> state);

    bool seek_source(std::int64_t position) override;
    bool decode_some() override;

    std::unique_ptr<State> state_;
};
