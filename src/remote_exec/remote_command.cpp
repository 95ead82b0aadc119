/*
 * Runs one command through the SSH client and returns its exit code with both outputs as text. The
 * bytes are read as UTF-8 first because the CLIXML decoding works on text.
 */
#include "remote_exec/remote_command.h"

#include "remote_exec/powershell_text.h"
#include "ssh/ssh_client.h"

QCoro::Task<RemoteCommandResult> remote_command::run(SshClient &client, QString command, QByteArray input, int timeoutMs)
{
    SshExecOptions options;
    options.timeoutMs = timeoutMs;
    options.input = std::move(input);
    const SshExecResult result = co_await client.exec(std::move(command), options);
    options.input.fill('\0');
    co_return RemoteCommandResult{result.exitCode, decodePowerShellCliXml(QString::fromUtf8(result.standardOutput)),
                                  decodePowerShellCliXml(QString::fromUtf8(result.standardError))};
}
