#pragma once

#include <QFunctionPointer>

// The terminal-core library (libtarvex-vt), loaded on first use. It is looked up at
// $TARVEX_VT_LIBRARY, next to the executable, in ../lib, then by name on the system path.
namespace NativeLibrary {
// The address of an exported function; throws StateError when library or symbol is missing.
QFunctionPointer resolve(const char *symbol);
}
