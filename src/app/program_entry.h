#pragma once

#include "storage/preference_store.h"
#include "ui/start_window.h"

#include <QEvent>
#include <QStringList>
#include <memory>

class QObject;

// What the start-up executable hands the rest of the program, which it loads from a library
// beside itself once its first window is on the screen.
struct ProgramStart {
    StartWindow start;
    std::unique_ptr<PreferenceStore> preferences;
    QStringList arguments;
};

namespace program_entry {
// lib<kLibrary>.so, or the file named by the environment variable.
inline constexpr char kLibrary[] = "tarvex-program";
inline constexpr char kLibraryVariable[] = "TARVEX_PROGRAM_LIBRARY";
// Takes the window and the preferences; what it returns runs the program until deleted.
inline constexpr char kStart[] = "tarvexStartProgram";
using Start = QObject *(ProgramStart &start);
// Sent to what kStart returned when the process is asked to end (SIGTERM, SIGINT, SIGHUP):
// the program ends as closing its window does, without a question nobody may be there to
// answer.
inline constexpr QEvent::Type kEndRequested = QEvent::Type(QEvent::User + 1);
// The database workspace process, in place of main().
inline constexpr char kDatabaseWorkspace[] = "tarvexRunDatabaseWorkspace";
using DatabaseWorkspace = int(int &argc, char **argv);
} // namespace program_entry
