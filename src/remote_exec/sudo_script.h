#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A bash script for a POSIX host that needs the login's sudo password and secret lines,
// none of which may stand on a command line. The input is framed: the password line, a
// random marker line, then the secret lines. A wrapper run as the login reads the first
// line itself and discards everything up to the marker, so the script's standard input
// begins at its first secret line whether or not sudo wanted a password. The password
// reaches sudo through an askpass program in a 0700 `mktemp -d` folder, removed when the
// wrapper exits, so no sudo call consumes the standard input of the command it runs.
struct SudoScript {
    // What runs on the host; holds no secret (the script travels as base64).
    QString command;
    // What goes to its standard input.
    QByteArray input;

    // The whole script runs as root ("sudo bash -c").
    static SudoScript asRoot(const QString &script, const QString &password, const QStringList &secretLines);
    // The script runs as the login; `sudo` inside it is a function that calls the real
    // sudo with the askpass program.
    static SudoScript asLogin(const QString &script, const QString &password, const QStringList &secretLines);
};
