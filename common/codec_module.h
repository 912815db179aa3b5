#pragma once

#include <QString>
#include <QtGlobal>

// FFmpeg and libvorbisfile, with the hundred-odd libraries they bring along, sit in a module of
// their own ("dorravan_codecs"), loaded at its first use rather than at start: the console's first
// frame needs none of them.

// A function the module exports, the module loaded on the first call from any thread (later
// calls reuse it); null when it cannot be had, and then `error` says where the module was looked
// for and why it did not load.
QFunctionPointer codec_module_function(const char* name, QString* error = nullptr);
