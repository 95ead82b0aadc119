#pragma once

#include "core/error_sink.h"
#include "http_responder.h"
#include "inventory/host.h"
#include "cloud/api_service.h"
#include "inventory/team_runtime_audit_service.h"
#include "test_loop.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// A runtime audit writer whose cloud is a local responder that keeps every event.
struct AuditRecorder : ErrorSink {
    void report(const std::exception &failure, const QString &, const QString &operationId,
                const QVariantMap &context) override
    {
        reports.append({operationId, context});
        Q_UNUSED(failure);
    }

    // The events that reached the cloud, once `expected` have arrived and a moment more
    // has passed (so an extra one would show).
    QList<QJsonObject> events(qsizetype expected)
    {
        waitUntil([&] { return cloud.requests.size() >= expected; });
        runEventsFor(150);
        QList<QJsonObject> result;
        for (const auto &request : cloud.requests) {
            EXPECT_EQ(request.target, "/api/teams/host-access/42/runtime-audit");
            result.append(QJsonDocument::fromJson(request.body).object());
        }
        return result;
    }

    // A host shared through a project (grant 42) with the Linux rule "ufw" enabled.
    static Host sharedHost()
    {
        Host host;
        host.id = 7;
        host.label = QStringLiteral("web");
        host.hostname = QStringLiteral("web.example");
        host.remoteOs = QStringLiteral("linux");
        host.isTeamHost = true;
        host.teamHostAccessId = 42;
        host.commandRestrictionsEnabled = true;
        host.blockedCommandKeys = {QStringLiteral("linux.firewall.ufw")};
        return host;
    }

    HttpResponder cloud;
    ApiService api{cloud.baseUrl()};
    TeamRuntimeAuditService audit{api, *this};
    QList<std::pair<QString, QVariantMap>> reports;
};
