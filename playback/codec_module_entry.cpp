/*
 * Exports the codec module's function table under an unmangled C name, so it can be looked up by
 * text; the table is static and outlives the call.
 */
#include "playback/codec_module.h"

#include "playback/ffmpeg_decoder.h"
#include "playback/vorbis_decoder.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const CodecTable* dorravan_codec_table() {
    static const CodecTable table{
        .open_ffmpeg = &FfmpegDecoder::open_in_module,
        .check_ffmpeg = &FfmpegDecoder::check_libraries_in_module,
        .has_vorbis_headers = &VorbisDecoder::has_vorbis_headers_in_module,
        .open_vorbis = &VorbisDecoder::open_in_module,
    };
    return &table;
}
