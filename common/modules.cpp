#include "common/modules.h"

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
                << QDir::cleanPath(program.filePath(QStringLiteral(DORRAVAN_MODULE_FROM_BIN)))
                << QDir::cleanPath(program.filePath(QStringLiteral("../PlugIns")));
    } else {
        folders << QStringLiteral(DORRAVAN_MODULE_BUILD_DIR);
    }
    folders.removeDuplicates();
    return folders;
}

struct LoadedModule {
    // Never unloaded: what it made may live until the program ends.
    QLibrary* library = nullptr;
    QString error;
};

// The file name, which QLibrary completes with the platform's suffix, and what the host is told
// the module holds.
struct ModuleName {
    const char* file;
    const char* holds;
};

LoadedModule load_module(ModuleName name) {
    QStringList tried;
    for (const QString& folder : module_folders()) {
        auto* library = new QLibrary(QDir(folder).filePath(QString::fromLatin1(name.file)));
        if (library->load()) {
            return {library, {}};
        }
        tried << library->errorString();
        delete library;
    }
    return {nullptr, QStringLiteral("%1 (%2) could not be loaded: ")
                             .arg(QString::fromLatin1(name.holds), QString::fromLatin1(name.file)) +
                         tried.join(QStringLiteral("; "))};
}

const LoadedModule& loaded(Module module) {
    if (module == Module::Codecs) {
        static const LoadedModule codecs = load_module({"dorravan_codecs", "the audio decoders"});
        return codecs;
    }
    static const LoadedModule mixer = load_module({"dorravan_mixer", "the audio output"});
    return mixer;
}

}  // namespace

QFunctionPointer module_function(Module module, const char* name, QString* error) {
    const LoadedModule& found = loaded(module);
    if (found.library == nullptr) {
        if (error != nullptr) {
            *error = found.error;
        }
        return nullptr;
    }
    const QFunctionPointer function = found.library->resolve(name);
    if (function == nullptr && error != nullptr) {
        *error = found.library->errorString();
    }
    return function;
}
