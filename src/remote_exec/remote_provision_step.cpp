/*
 * Turns a step into JSON for callers that pass it on, and builds the step for a failure that has
 * no command result to report, with the error text in the standard error field.
 */
#include "remote_exec/remote_provision_step.h"

QJsonObject RemoteProvisionStep::toJson() const
{
    return {{QStringLiteral("label"), label},   {QStringLiteral("command"), command},
            {QStringLiteral("exit_code"), exitCode}, {QStringLiteral("stdout"), stdout},
            {QStringLiteral("stderr"), stderr}, {QStringLiteral("ok"), ok}};
}

RemoteProvisionStep RemoteProvisionStep::failed(const QString &label, const QString &error)
{
    return {.label = label, .command = QString(), .exitCode = -1, .stdout = QString(), .stderr = error, .ok = false};
}
