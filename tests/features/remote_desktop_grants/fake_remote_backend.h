/*
 * Stands in for the host side of remote desktop grants, so tests can script outcomes and read back
 * what was asked. The backend's asynchronous calls first wait on a short timer, then add a line to
 * one shared log, then answer or throw from public fields that the test sets beforehand.
 * Provisioning, management and verification build their result in one common routine, so a single
 * field steers all three.
 */
#pragma once

#include "core/errors.h"
#include "features/remote_desktop_grants/remote_desktop_grant_backend.h"

#include <QStringList>
#include <QTimer>
#include <optional>
#include <qcoro/qcorotimer.h>

// The host side of remote desktop grant actions, recorded: every call suspends as an SSH
// round trip does, then answers from the fields below.
struct FakeRemoteBackend : RemoteDesktopGrantBackend {
    QList<RemoteDesktopHost> hosts() const override { return hostList; }
    QCoro::Task<> fetchHosts() override
    {
        co_await pause();
        // Logged before the failure check, so a call that throws still appears in calls.
        calls.append("fetch");
        if (fetchFailure)
            throw StateError(*fetchFailure);
    }
    QCoro::Task<QString> savedAdminPassword(RemoteDesktopHost host) override
    {
        co_await pause();
        calls.append("password " + QString::number(host.id));
        if (passwordFailure)
            throw StateError(*passwordFailure);
        co_return QStringLiteral("admin-secret");
    }
    QCoro::Task<RemoteDesktopProvisionResult> provision(RemoteDesktopProvisionRequest request, OnStep onStep) override
    {
        co_await pause();
        calls.append(QStringLiteral("provision %1 %2 %3 %4 %5")
                         .arg(request.host.id)
                         .arg(request.remoteUsername, request.role, request.serverPrivilege, request.adminPassword));
        provisioned = request;
        co_return answer(onStep, QStringLiteral("provision"));
    }
    QCoro::Task<> shareExistingAccess(ExistingRemoteDesktopShareRequest request) override
    {
        co_await pause();
        calls.append("share " + QString::number(request.host.id));
        // There is no result to return here, so failure is reported by throwing, which takes both
        // an error text and a status other than active.
        if (result.error && result.status != QLatin1String("active"))
            throw StateError(*result.error);
    }
    QCoro::Task<RemoteDesktopProvisionResult> manage(RemoteDesktopLifecycleRequest request, QString action,
                                                     OnStep onStep) override
    {
        co_await pause();
        calls.append(action + " " + request.remoteUsername + " " + request.privilege + " " + request.adminPassword);
        co_return answer(onStep, action);
    }
    QCoro::Task<RemoteDesktopProvisionResult> verifyExistingAccess(RemoteDesktopHost host, OnStep onStep) override
    {
        co_await pause();
        calls.append("verify existing " + QString::number(host.id));
        co_return answer(onStep, QStringLiteral("check"));
    }

    RemoteDesktopProvisionResult answer(const OnStep &onStep, const QString &label)
    {
        const RemoteProvisionStep step{"authenticate SSH provisioning account", "ssh", 0, "", "", true};
        if (onStep)
            onStep(step);
        // Works on a copy, so the step prepended below does not pile up in result when several
        // calls are answered.
        RemoteDesktopProvisionResult answered = result;
        // A status set by the test wins. Otherwise the label decides: disable gives disabled,
        // revoke gives revoked, and labels such as provision, check or update give active.
        if (answered.status.isEmpty())
            answered.status = statusFor(label);
        answered.steps.prepend(step);
        return answered;
    }
    static QString statusFor(const QString &action)
    {
        if (action == QLatin1String("disable"))
            return "disabled";
        if (action == QLatin1String("revoke"))
            return "revoked";
        return "active";
    }
    static QCoro::Task<> pause()
    {
        // The timer lives in the coroutine frame until the wait ends. Awaiting it returns control
        // to the event loop, so one must be running for the call to complete.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(1);
        co_await qCoro(timer).waitForTimeout();
    }
    static RemoteDesktopHost host(qint64 id, const QString &protocol, bool shared = false)
    {
        RemoteDesktopHost h;
        h.id = id;
        h.label = "desk" + QString::number(id);
        h.protocol = protocol;
        h.hostname = "10.0.0." + QString::number(id);
        h.port = protocol == "vnc" ? 5901 : 3389;
        h.isShared = shared;
        return h;
    }

    QList<RemoteDesktopHost> hostList{host(3, "vnc")};
    std::optional<QString> fetchFailure;
    std::optional<QString> passwordFailure;
    // An empty status answers the action's own success.
    RemoteDesktopProvisionResult result;
    std::optional<RemoteDesktopProvisionRequest> provisioned;
    QStringList calls;
};
