/*
 * Forwards the decoders' static calls to the codec module through its function table. Each call
 * fetches the table first, so whichever comes first loads the module; if that fails, the opens
 * return the load error as a DecodeError::Other failure.
 */
#include "playback/codec_module.h"

#include "common/modules.h"
#include "playback/ffmpeg_decoder.h"
#include "playback/vorbis_decoder.h"

Result<const CodecTable*> codec_table() {
    // Initialised once even when threads race here; a failed load is kept too and not tried again.
    static const Result<const CodecTable*> table =
        module_table<CodecTable>(Module::Codecs, CODEC_TABLE_FUNCTION);
    return table;
}

Result<std::unique_ptr<FfmpegDecoder>> FfmpegDecoder::open(const QString& path) {
    Result<const CodecTable*> codecs = codec_table();
    if (!codecs) {
        return decode_failure(path, DecodeError::Other, codecs.error());
    }
    return (*codecs)->open_ffmpeg(path);
}

Result<void> FfmpegDecoder::check_libraries() {
    Result<const CodecTable*> codecs = codec_table();
    if (!codecs) {
        return codecs.failure();
    }
    return (*codecs)->check_ffmpeg();
}

bool VorbisDecoder::has_vorbis_headers(const QString& path) {
    Result<const CodecTable*> codecs = codec_table();
    // A module that did not load counts as no Vorbis headers.
    return codecs && (*codecs)->has_vorbis_headers(path);
}

Result<std::unique_ptr<VorbisDecoder>> VorbisDecoder::open(const QString& path) {
    Result<const CodecTable*> codecs = codec_table();
    if (!codecs) {
        return decode_failure(path, DecodeError::Other, codecs.error());
    }
    return (*codecs)->open_vorbis(path);
}
