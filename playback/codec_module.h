#pragma once

#include "common/result.h"

#include <QString>

#include <memory>

class FfmpegDecoder;
class VorbisDecoder;

// The decoders sit in the codec module (common/modules.h), loaded at the first decode or
// check rather than at start. FfmpegDecoder and VorbisDecoder load it behind their static calls.

// What the module hands over.
struct CodecTable {
    Result<std::unique_ptr<FfmpegDecoder>> (*open_ffmpeg)(const QString& path);
    Result<void> (*check_ffmpeg)();
    bool (*has_vorbis_headers)(const QString& path);
    Result<std::unique_ptr<VorbisDecoder>> (*open_vorbis)(const QString& path);
};

// The module's one exported function, which returns its table.
inline constexpr char CODEC_TABLE_FUNCTION[] = "dorravan_codec_table";

// The module's table, loaded on the first call from any thread; later calls return at once with
// the same outcome. The failure says where it was looked for and why it did not load.
Result<const CodecTable*> codec_table();
