#pragma once

#include "features/database_services/selection/database_statement.h"

#include "features/database_services/profiles/database_profile.h"

#include <QStringList>
#include <optional>

// The permission flags of a profile shared through a project, enforced by this app only:
// what binds a member on the server is the managed account the project made for them.
// A profile of one's own allows everything.
class DatabasePermissionGate {
public:
    explicit DatabasePermissionGate(const DatabaseProfile &profile);

    bool allows(const QString &flag) const;
    // The message that refuses one statement, or nothing when it may run. Leading
    // comments are skipped before the statement's kind is read; on MySQL a statement with
    // executable comments must pass both with and without their text.
    std::optional<QString> blockedReason(const QString &sql) const;
    // The rules by statement kind alone, without the query editor flag (exports).
    std::optional<QString> blockedByKind(const QString &sql) const;

    struct Verdict {
        QStringList statements;
        // The same statements with their places in the text.
        QList<DatabaseStatement> places;
        // The first refused statement and why; nothing of the text may run then.
        std::optional<QString> reason;
        QString refusedStatement;
    };
    // Splits a run's text into its statements the way the engine's tools do and asks the
    // gate for every one before any runs.
    Verdict check(const QString &text) const;

    // The text after leading blanks and comments ("--", "/* */", and "#" where the engine
    // takes it as a comment).
    static QString withoutLeadingComments(const QString &sql, DatabaseEngine engine);

private:
    // The statement lower-cased after its leading comments, in each way the server may read it.
    QStringList readings(const QString &sql) const;
    std::optional<QString> firstRefusal(const QStringList &readings) const;
    std::optional<QString> blockedReading(const QString &s) const;

    bool _shared;
    DatabaseEngine _engine;
    QJsonObject _permissions;
};
