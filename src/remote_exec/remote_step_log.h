#pragma once

#include "remote_exec/remote_command.h"
#include "remote_exec/remote_provision_step.h"

#include <QList>
#include <functional>

// The steps of one remote operation, in order; each also goes to `onStep` (a progress
// dialog) the moment it is recorded.
class RemoteStepLog {
public:
    using OnStep = std::function<void(const RemoteProvisionStep &)>;

    explicit RemoteStepLog(OnStep onStep = {}) : _onStep(std::move(onStep)) {}

    void record(const RemoteProvisionStep &step);
    // Runs the command and records it under `label` with the fixed description `command`
    // (never the command text); a non-zero exit fails with the trimmed standard error, or
    // label + " failed with exit code " + code + "." when there is none.
    QCoro::Task<RemoteCommandResult> required(SshClient &client, QString label, QString commandText, QByteArray input = {},
        QString description = QStringLiteral("managed SSH provisioning command"));
    // The closing step of a run that failed: `error` as standard error.
    void recordFailure(const QString &label, const QString &error) { record(RemoteProvisionStep::failed(label, error)); }

    const QList<RemoteProvisionStep> &steps() const { return _steps; }

private:
    OnStep _onStep;
    QList<RemoteProvisionStep> _steps;
};
