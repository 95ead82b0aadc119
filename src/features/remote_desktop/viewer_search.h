#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Where viewer programs are looked for: the app's resources folder (the folder of the
// running executable), the working folder, PATH and the platform's ABI name.
struct ViewerSearchPlaces {
    QString resources;
    QString workingDirectory;
    QString path;
    QString abi;
    // Prefix of the system folders (/usr/bin, ...): empty but in tests.
    QString root = {};

    static ViewerSearchPlaces current();
};

// A found FreeRDP program: one that reads its arguments from standard input
// ("/args-from:stdin"), or version 2's xfreerdp, which takes argv and only the password
// on standard input.
struct FreeRdpProgram {
    enum class Kind { ArgsFromStdin, Version2 };
    QString path;
    Kind kind = Kind::ArgsFromStdin;
};

namespace viewer_search {
// "arm64" for ARM ABIs, else "x64".
QString bundleArch(const QString &abi);
// Each non-blank PATH entry (trimmed) + "/" + name, in order.
QStringList pathCandidates(const QString &path, const QString &name);
// The programs that take "/args-from:stdin": the app's own "sdl-freerdp" and "xfreerdp3",
// then "sdl-freerdp" in system folders and on PATH.
QStringList freeRdpCandidates(const ViewerSearchPlaces &places);
// Version 2's "xfreerdp": the resources folder, /usr/bin, PATH.
QStringList xfreerdpCandidates(const ViewerSearchPlaces &places);
QStringList vncViewerCandidates(const ViewerSearchPlaces &places);
// The first candidate that is a file; empty when none is.
QString firstExisting(const QStringList &candidates);
// The first xfreerdp candidate whose "/version" says "This is FreeRDP version 2."; empty
// when none does.
QCoro::Task<QString> findXfreerdp2(ViewerSearchPlaces places);
// OPENSSL_CONF, OPENSSL_MODULES and LD_LIBRARY_PATH of a bundled viewer (below the
// folder that holds its "bin"), each only when it exists; nothing outside a "/bin/".
QMap<QString, QString> viewerEnvironment(const QString &programPath);
} // namespace viewer_search
