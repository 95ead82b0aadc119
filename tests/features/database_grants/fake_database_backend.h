/*
 * Lets grant tests run without a database server, answering from plain fields. A test sets the
 * profiles, failure text and credential update beforehand, awaits an action, then reads the call
 * log and the captured permissions. Actions log themselves after their pause, except verification,
 * which logs at once and pauses before each step. Nothing resets between calls, so log entries
 * pile up in order and a failure stays in force until cleared.
 */
#pragma once

#include "core/errors.h"
#include "features/database_grants/database_grant_backend.h"

#include <QStringList>
#include <QTimer>
#include <optional>
#include <qcoro/qcorotimer.h>

// The database side of grant actions, recorded: each call suspends as a real
// server round trip does, then answers from the fields below (a failure text throws).
struct FakeDatabaseBackend : DatabaseGrantBackend {
    QList<DatabaseProfile> profiles() const override { return profileList; }
    // Does not look at the failure text, so loading succeeds even while the grant actions are set
    // to throw.
    QCoro::Task<> loadProfiles() override
    {
        co_await pause();
        calls.append("load");
        profileList = loadedProfiles;
    }
    QCoro::Task<> provision(qint64 memberId, QString, qint64 memberUserId, DatabaseProfile owner,
                            QJsonObject permissions, QString role, qint64 projectId) override
    {
        co_await pause();
        // Member 3, user 8, owner "5", role "read" and project 2 give "provision 3 8 5 read 2".
        calls.append(QStringLiteral("provision %1 %2 %3 %4 %5")
                         .arg(memberId)
                         .arg(memberUserId)
                         .arg(owner.id, role)
                         .arg(projectId));
        provisioned = permissions;
        // Throws only after the call and its permissions are recorded, so a refused attempt can be
        // inspected too.
        fail();
    }
    QCoro::Task<DatabaseAccessVerificationResult> verifyAccess(QJsonObject, QString memberKey,
                                                               std::function<void(QJsonObject)> onStep,
                                                               DatabaseProfile owner, QString account) override
    {
        calls.append("verify " + owner.id + " " + account + " " + memberKey);
        DatabaseAccessVerificationResult result;
        for (const char *label : {"authenticate database administrator", "verify managed database account"}) {
            co_await pause();
            const QJsonObject step{{"label", label}, {"ok", true}};
            result.steps.append(step);
            onStep(step);
        }
        // The failure follows two passed steps as a third one, which reaches onStep only: the
        // throw discards the result.
        if (failure) {
            onStep({{"label", "verify database access"}, {"ok", false}, {"error", *failure}});
            throw StateError(*failure);
        }
        result.credentialUpdate = credentialUpdate;
        co_return result;
    }
    QCoro::Task<> changeAccountStatus(QString action, DatabaseProfile owner, QJsonObject, QString account) override
    {
        co_await pause();
        calls.append(action + " " + owner.id + " " + account);
        fail();
    }
    QCoro::Task<> updateAccountPermissions(DatabaseProfile owner, QJsonObject permissions, QString account) override
    {
        co_await pause();
        calls.append("update " + owner.id + " " + account);
        updated = permissions;
        fail();
    }
    QCoro::Task<> revokeAccount(DatabaseProfile owner, QString account) override
    {
        co_await pause();
        calls.append("revoke " + owner.id + " " + account);
        fail();
    }

    static QCoro::Task<> pause()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(1);
        // The timer lives in the coroutine's frame until the timeout resumes it, which takes a
        // running event loop.
        co_await qCoro(timer).waitForTimeout();
    }
    void fail() const
    {
        if (failure)
            throw StateError(*failure);
    }

    static DatabaseProfile profile(const QString &id, DatabaseEngine engine, bool shared = false)
    {
        DatabaseProfile p;
        p.id = id;
        p.name = "db" + id;
        p.engine = engine;
        p.isShared = shared;
        return p;
    }

    QList<DatabaseProfile> profileList{profile("5", DatabaseEngine::postgresql)};
    // Replaces profileList on a load; left empty, a load drops the default profile "5".
    QList<DatabaseProfile> loadedProfiles;
    std::optional<QString> failure;
    std::optional<QJsonObject> credentialUpdate;
    QJsonObject provisioned;
    QJsonObject updated;
    QStringList calls;
};
