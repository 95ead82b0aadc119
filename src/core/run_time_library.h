#pragma once

#include <QString>

class QLibrary;

// A library of ours that the app loads by name at run time (the program behind the first
// window, the terminal engine, the database engines): lib<name>.so at the path in the
// environment variable, beside the executable, in ../lib, then by name on the system path. The first that loads is kept for
// the process; isLoaded() on the result says whether any did (errorString() why not).
namespace run_time_library {
QLibrary *load(const char *environmentVariable, const QString &name);
}
