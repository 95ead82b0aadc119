/*
 * Builds audit events for shared hosts and posts them one at a time. Both entry points meet in
 * record, which merges the metadata, redacts commands and message, waits for its turn in the queue
 * and then sends. A failed post ends in the error sink and the debug log, so the caller's own work
 * goes on.
 */
#include "inventory/team_runtime_audit_service.h"

#include "core/error_sink.h"
#include "core/secret_redaction.h"
#include "inventory/host.h"
#include "cloud/api_service.h"

#include <QDebug>
#include <QJsonArray>

QCoro::Task<> TeamRuntimeAuditService::record(Host host, QString eventType, QString message, QJsonObject metadata,
                                              QString status)
{
    // Other hosts have no owner's log to write to; this check also makes the dereference of the
    // grant id below valid.
    if (!host.isTeamHost || !host.teamHostAccessId)
        co_return;
    QJsonObject fullMetadata{{QStringLiteral("host_id"), host.id},
                             {QStringLiteral("host_label"), host.label},
                             {QStringLiteral("hostname"), host.hostname}};
    // insert replaces an existing key, so a caller's "hostname" overrides the host's own.
    // Redaction has to follow this merge, since the merge brings in the caller's commands.
    for (auto entry = metadata.constBegin(); entry != metadata.constEnd(); ++entry)
        fullMetadata.insert(entry.key(), entry.value());
    // Whatever a caller passes, a typed secret never reaches the owner's log.
    if (fullMetadata.value(QStringLiteral("command")).isString())
        fullMetadata.insert(QStringLiteral("command"), redactSecrets(fullMetadata.value(QStringLiteral("command")).toString()));
    // Elements that are not strings are kept as they are, so the array keeps its length and order.
    if (fullMetadata.value(QStringLiteral("commands")).isArray()) {
        QJsonArray commands;
        for (const QJsonValue &command : fullMetadata.value(QStringLiteral("commands")).toArray())
            commands.append(command.isString() ? QJsonValue(redactSecrets(command.toString())) : command);
        fullMetadata.insert(QStringLiteral("commands"), commands);
    }
    message = redactSecrets(message);
    QJsonObject body{{QStringLiteral("event_type"), eventType},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("metadata"), fullMetadata}};
    if (!message.trimmed().isEmpty())
        body.insert(QStringLiteral("message"), message);
    const QString path = QStringLiteral("/teams/host-access/%1/runtime-audit").arg(*host.teamHostAccessId);
    // The turn is held until the coroutine ends, failure handling included; releasing it earlier
    // would let a later event overtake this one.
    const SerialQueue::Turn turn = co_await _queue.turn();
    try {
        co_await _api.post(path, body);
    } catch (const std::exception &failure) {
        // has_metadata looks at the caller's metadata, because the merged object always holds the
        // host's entries.
        _errors.report(failure, QStringLiteral("teams"), QStringLiteral("teamRuntimeAudit.record"),
                       {{QStringLiteral("host_id"), host.id},
                        {QStringLiteral("event_type"), eventType},
                        {QStringLiteral("status"), status},
                        {QStringLiteral("has_metadata"), !metadata.isEmpty()}});
        qDebug().noquote() << "[TeamRuntimeAudit] failed event=" + eventType + " host=" + host.label + ": "
                                  + QString::fromUtf8(failure.what());
    }
}

QCoro::Task<> TeamRuntimeAuditService::policyBlocked(Host host, QString policy, std::optional<QString> message,
                                                     QJsonObject metadata)
{
    QJsonObject fullMetadata{{QStringLiteral("policy"), policy}};
    for (auto entry = metadata.constBegin(); entry != metadata.constEnd(); ++entry)
        fullMetadata.insert(entry.key(), entry.value());
    // The default replaces an absent message, not an empty one: an empty text is passed on, and
    // record then leaves the message out.
    const QString text = message.value_or(policy + QStringLiteral(" is not allowed for this shared host."));
    co_await record(std::move(host), QStringLiteral("policy_blocked"), text, fullMetadata, QStringLiteral("blocked"));
}
