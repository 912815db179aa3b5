#include "common/codec_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>

namespace {

// Beside the program (the build tree, Windows), in the installed library folder, or in a macOS
// bundle's PlugIns. Only a program run without an application object (a fuzz target) looks where
// the build put it: an installed program never loads code from a folder named at build time.
QStringList module_folders() {
    QStringList folders;
    if (QCoreApplication::instance() != nullptr) {
        const QDir program(QCoreApplication::applicationDirPath());
        folders << program.path()
                << QDir::cleanPath(program.filePath(QStringLiteral(DORRAVAN_CODEC_MODULE_FROM_BIN)))
                << QDir::cleanPath(program.filePath(QStringLiteral("../PlugIns")));
    } else {
        folders << QStringLiteral(DORRAVAN_CODEC_MODULE_BUILD_DIR);
    }
    folders.removeDuplicates();
    return folders;
}

struct LoadedModule {
    // Never unloaded: what it made may live until the program ends.
    QLibrary* library = nullptr;
    QString error;
};

LoadedModule load_module() {
    QStringList tried;
    for (const QString& folder : module_folders()) {
        auto* library = new QLibrary(QDir(folder).filePath(QStringLiteral("dorravan_codecs")));
        if (library->load()) {
            return {library, {}};
        }
        tried << library->errorString();
        delete library;
    }
    return {nullptr, QStringLiteral("the audio decoders (dorravan_codecs) could not be loaded: ") +
                         tried.join(QStringLiteral("; "))};
}

}  // namespace

QFunctionPointer codec_module_function(const char* name, QString* error) {
    static const LoadedModule module = load_module();
    if (module.library == nullptr) {
        if (error != nullptr) {
            *error = module.error;
        }
        return nullptr;
    }
    const QFunctionPointer function = module.library->resolve(name);
    if (function == nullptr && error != nullptr) {
        *error = module.library->errorString();
    }
    return function;
}
