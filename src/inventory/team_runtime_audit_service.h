#pragma once

#include "core/serial_queue.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;
class ErrorSink;
struct Host;

// Reports what happens on a host shared through a project to the project's owner:
// terminals opening and closing, commands, snippets, transfers, and everything the
// sharing policy blocked. Only for shared hosts with an access grant; never fails
// towards the caller (a lost event is reported and logged, not retried). Events are
// sent one at a time in the order recorded: the owner's log keeps them in that order.
class TeamRuntimeAuditService {
public:
    TeamRuntimeAuditService(ApiService &api, ErrorSink &errors) : _api(api), _errors(errors) {}

    // POSTs {"event_type", "status", "message" (left out when blank), "metadata": the
    // host's "host_id", "host_label", "hostname", then `metadata`, which wins on a
    // clash} to "/teams/host-access/<grant id>/runtime-audit".
    QCoro::Task<> record(Host host, QString eventType, QString message, QJsonObject metadata = {},
                         QString status = QStringLiteral("info"));
    // A "policy_blocked" event with the status "blocked" and {"policy"} first in the
    // metadata; the message defaults to "<policy> is not allowed for this shared host.".
    QCoro::Task<> policyBlocked(Host host, QString policy, std::optional<QString> message = std::nullopt,
                                QJsonObject metadata = {});

private:
    ApiService &_api;
    ErrorSink &_errors;
    SerialQueue _queue;
};
