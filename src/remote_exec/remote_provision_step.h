#pragma once

#include <QJsonObject>
#include <QString>

// One command run on a managed host, or one event of an operation (a rollback, a failure).
// `command` is a fixed description of what ran, never the command text.
struct RemoteProvisionStep {
    QString label;
    QString command;
    int exitCode = -1;
    QString stdout;
    QString stderr;
    bool ok = false;

    // Keys in this order: "label", "command", "exit_code", "stdout", "stderr", "ok".
    QJsonObject toJson() const;
    // A step that never completed: no command, exit code -1, the error as standard error.
    static RemoteProvisionStep failed(const QString &label, const QString &error);

    bool operator==(const RemoteProvisionStep &) const = default;
};
