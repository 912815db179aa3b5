#include "playback/codec_module.h"

#include "playback/ffmpeg_decoder.h"
#include "playback/vorbis_decoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>

namespace {

// Beside the program (the build tree, Windows), in the installed library folder, or in a macOS
// bundle's PlugIns; then where the build put it, for programs run without an application object.
QStringList module_folders() {
    QStringList folders;
    if (QCoreApplication::instance() != nullptr) {
        const QDir program(QCoreApplication::applicationDirPath());
        folders << program.path()
                << QDir::cleanPath(program.filePath(QStringLiteral(DORRAVAN_CODEC_MODULE_FROM_BIN)))
                << QDir::cleanPath(program.filePath(QStringLiteral("../PlugIns")));
    }
    folders << QStringLiteral(DORRAVAN_CODEC_MODULE_BUILD_DIR);
    folders.removeDuplicates();
    return folders;
}

struct LoadedModule {
    const CodecTable* table = nullptr;
    QString error;
};

LoadedModule load_module() {
    LoadedModule loaded;
    QStringList tried;
    for (const QString& folder : module_folders()) {
        // Never unloaded: decoders it made may live until the program ends.
        QLibrary library(QDir(folder).filePath(QStringLiteral("dorravan_codecs")));
        if (!library.load()) {
            tried << library.errorString();
            continue;
        }
        const auto entry =
            reinterpret_cast<CodecTableFunction>(library.resolve(CODEC_TABLE_FUNCTION));
        loaded.table = entry != nullptr ? entry() : nullptr;
        if (loaded.table != nullptr) {
            return loaded;
        }
        tried << library.errorString();
    }
    loaded.error = QStringLiteral("the audio decoders (dorravan_codecs) could not be loaded: ") +
                   tried.join(QStringLiteral("; "));
    return loaded;
}

}  // namespace

Result<const CodecTable*> codec_table() {
    static const LoadedModule module = load_module();
    if (module.table == nullptr) {
        return Failure{module.error};
    }
    return module.table;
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
    return codecs && (*codecs)->has_vorbis_headers(path);
}

Result<std::unique_ptr<VorbisDecoder>> VorbisDecoder::open(const QString& path) {
    Result<const CodecTable*> codecs = codec_table();
    if (!codecs) {
        return decode_failure(path, DecodeError::Other, codecs.error());
    }
    return (*codecs)->open_vorbis(path);
}
