#pragma once

#include "common/result.h"

#include <QString>
#include <QtGlobal>

// The parts of the program that bring along dozens of libraries of their own sit in modules,
// loaded at their first use rather than at start: the console's first frame needs none of them.
enum class Module {
    // FFmpeg, libswscale and libvorbisfile: "dorravan_codecs".
    Codecs,
    // SDL2 and SDL2_mixer, with the synthesizers, sound servers and readers they link:
    // "dorravan_mixer".
    Mixer,
};

// A function `module` exports, the module loaded on the first call from any thread (later calls
// reuse it); null when it cannot be had, and then `error` says where the module was looked for
// and why it did not load.
QFunctionPointer module_function(Module module, const char* name, QString* error = nullptr);

// The table of functions that `module`'s one exported function `entry` returns; the failure says
// where the module was looked for and why it did not load. Callers keep the outcome: the module
// itself is loaded once whatever calls.
template <typename Table>
Result<const Table*> module_table(Module module, const char* entry) {
    QString error;
    const QFunctionPointer function = module_function(module, entry, &error);
    if (function == nullptr) {
        return Failure{error};
    }
    return reinterpret_cast<const Table* (*)()>(function)();
}
