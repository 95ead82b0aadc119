#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

class SshClient;

// What one command on a host gave, both outputs decoded (UTF-8, malformed bytes replaced,
// then PowerShell's serialized output turned into text).
struct RemoteCommandResult {
    // -1 when the host reported no exit status.
    int exitCode = -1;
    QString stdout;
    QString stderr;
};

namespace remote_command {
// The limit for opening the channel, and again for the command to end with both outputs.
constexpr int kTimeoutMs = 25000;
// Runs `command` without a PTY; `input` goes to its standard input, then end of file.
// Fails with SshError (Timeout) when the channel does not open or the command does not
// end within `timeoutMs`.
QCoro::Task<RemoteCommandResult> run(SshClient &client, QString command, QByteArray input = {}, int timeoutMs = kTimeoutMs);
} // namespace remote_command
