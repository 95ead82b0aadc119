/*
 * Decides which statements may run on a shared database profile; a profile that is not shared
 * passes everything. check() splits a text into statements and asks blockedReason() about each.
 * readings() reduces a statement to lower-cased text without leading comments, in two forms where
 * MySQL could take it in two ways. blockedReading() then finds the statement's kind with the
 * patterns below and asks allows() for the matching flag.
 */
#include "features/database_workspace/query/database_permission_gate.h"

#include "features/database/sql/sql_definer.h"
#include "features/database/sql/token.h"
#include "features/database_services/engine_dialect.h"
#include "features/database_services/selection/database_query_selection_service.h"
#include "l10n/localization_scope.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The statement kinds, searched in the lower-cased text.
const QRegularExpression kSecurityStatement(QStringLiteral(R"(^(grant|revoke|create\s+(user|role|login)|alter\s+(user|role|login)|drop\s+(user|role|login)|acl\s+(setuser|deluser)))"));
// The "^" belongs to the first alternative only; the scheduler names count anywhere in the text.
const QRegularExpression kJobStatement(QStringLiteral(R"(^(create|alter|drop)\s+(event|job)|dbms_scheduler\b|sp_add_job\b|pg_cron\b)"));
const QRegularExpression kCompoundStart(QStringLiteral(R"(^(with|explain)\b)"));
// Not anchored: it is used after kCompoundStart, where the verb that changes data comes later in
// the text.
const QRegularExpression kWritingVerb(QStringLiteral(R"(\b(insert|update|delete|merge|replace|create|alter|drop|truncate|call|execute)\b)"));
const QRegularExpression kReadStatement(QStringLiteral(R"(^(select|show|describe|desc|explain|with\b|pragma\b|get\b|mget\b|hget\b|hgetall\b|lrange\b|smembers\b|zrange\b|type\b|exists\b|ttl\b|scan\b|keys\b|info\b|db\.[a-z0-9_]+\.(find|findone|aggregate|count|countdocuments)\b))"));
const QRegularExpression kWriteStatement(QStringLiteral(R"(^(insert|update|delete|merge|replace|call|exec|execute|multi\b|set\b|hset\b|lpush\b|rpush\b|sadd\b|zadd\b|del\b))"));
const QRegularExpression kObjectStatement(QStringLiteral(R"(^(create|alter|drop|truncate|rename|grant|revoke))"));

// Elsewhere "#" can be part of the statement, as with PostgreSQL's operator, and must not swallow
// the rest of the line.
bool hashStartsComment(DatabaseEngine engine)
{
    return engine == DatabaseEngine::mysql || engine == DatabaseEngine::redis;
}

// The text after leading blanks and comments; an executable comment is passed over as well
// unless `executableRuns`.
QString skipLeadingComments(const QString &sql, DatabaseEngine engine, bool executableRuns)
{
    qsizetype at = 0;
    const qsizetype size = sql.size();
    while (at < size) {
        if (sql.at(at).isSpace()) {
            ++at;
        } else if (sql.mid(at, 2) == QLatin1String("--") || (sql.at(at) == QLatin1Char('#') && hashStartsComment(engine))) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), at);
            at = end < 0 ? size : end + 1;
        } else if (sql.mid(at, 2) == QLatin1String("/*")
                   && !(executableRuns && sql::executableCommentMark(QStringView(sql).mid(at)) > 0)) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), at + 2);
            at = end < 0 ? size : end + 2;
        } else {
            break;
        }
    }
    return sql.mid(at);
}

} // namespace

DatabasePermissionGate::DatabasePermissionGate(const DatabaseProfile &profile)
    : _shared(profile.isShared), _engine(profile.engine), _permissions(profile.accessPermissions)
{
}

bool DatabasePermissionGate::allows(const QString &flag) const
{
    // Only a JSON true grants. A missing flag, a false, a number or the string "true" all refuse.
    return !_shared || _permissions.value(flag) == QJsonValue(true);
}

QString DatabasePermissionGate::withoutLeadingComments(const QString &sql, DatabaseEngine engine)
{
    return skipLeadingComments(sql, engine, engine == DatabaseEngine::mysql);
}

// Gives one reading, or two for a MySQL statement with executable comments. The patterns are
// anchored and in lower case, so they depend on the trimming and lower-casing done here.
QStringList DatabasePermissionGate::readings(const QString &sql) const
{
    const std::optional<QString> run =
        _engine == DatabaseEngine::mysql ? sql::withExecutableCommentsRun(sql) : std::nullopt;
    if (!run)
        return {withoutLeadingComments(sql, _engine).trimmed().toLower()};
    // The server runs the text of an executable comment, or skips the comment when its
    // version is above the server's own; skipped, a statement of comments alone leaves its ";".
    const QString skipped = sql::parser(sql::DialectType::mysql, sql)->trimDelimiter(sql);
    // The first reading passes over executable comments like ordinary ones, the second takes their
    // text as part of the statement. Both have to be allowed.
    return {skipLeadingComments(skipped, _engine, false).trimmed().toLower(),
            withoutLeadingComments(*run, _engine).trimmed().toLower()};
}

std::optional<QString> DatabasePermissionGate::blockedReason(const QString &sql) const
{
    if (!_shared)
        return std::nullopt;
    const QStringList read = readings(sql);
    // Nothing but blanks and comments is not refused, even without the editor permission.
    if (std::all_of(read.begin(), read.end(), [](const QString &s) { return s.isEmpty(); }))
        return std::nullopt;
    if (!allows(QStringLiteral("allow_query_editor")))
        return l10n().queryEditorAccessNotAllowed();
    return firstRefusal(read);
}

// Like blockedReason(), but without asking for allow_query_editor.
std::optional<QString> DatabasePermissionGate::blockedByKind(const QString &sql) const
{
    if (!_shared)
        return std::nullopt;
    return firstRefusal(readings(sql));
}

// The stricter of the readings: the first that is refused.
std::optional<QString> DatabasePermissionGate::firstRefusal(const QStringList &readings) const
{
    for (const QString &s : readings) {
        if (std::optional<QString> reason = blockedReading(s))
            return reason;
    }
    return std::nullopt;
}

// The first kind that matches decides, and a granted flag ends the checks, so the order matters.
// "create user" and "create event" also match kObjectStatement; tested last, that pattern cannot
// let allow_ddl stand in for allow_security or allow_jobs.
std::optional<QString> DatabasePermissionGate::blockedReading(const QString &s) const
{
    if (s.isEmpty())
        return std::nullopt;
    const auto need = [this](const char *flag, QString message) -> std::optional<QString> {
        if (allows(QString::fromLatin1(flag)))
            return std::nullopt;
        return message;
    };
    if (kSecurityStatement.match(s).hasMatch())
        return need("allow_security", l10n().usersPermissionsManagementNotAllowed());
    if (kJobStatement.match(s).hasMatch())
        return need("allow_jobs", l10n().databaseJobsNotAllowed());
    // Must come before the read test, which also accepts "with" and "explain": "with x as (select
    // 1) delete from t" needs allow_write, not allow_read.
    if (kCompoundStart.match(s).hasMatch()
        && kWritingVerb.match(s).hasMatch())
        return need("allow_write", l10n().dataChangingCompoundQueriesNotAllowed());
    if (kReadStatement.match(s).hasMatch()) {
        // These aggregation stages store their result in a collection, although the statement
        // begins like a read.
        if (s.contains(QLatin1String("$out")) || s.contains(QLatin1String("$merge")))
            return need("allow_write", l10n().dataChangingAggregationNotAllowed());
        // SELECT ... INTO writes a file (MySQL) or creates a table (the others).
        if (sql::parser(dialectOf(_engine), s)->selectsInto()) {
            if (_engine != DatabaseEngine::mysql)
                return need("allow_ddl", l10n().databaseObjectChangesNotAllowed());
            // A MySQL SELECT ... INTO that names no file, such as one into a variable, goes on to
            // the read permission.
            if (s.contains(QLatin1String("outfile")) || s.contains(QLatin1String("dumpfile")))
                return need("allow_write", l10n().dataChangesNotAllowed());
        }
        return need("allow_read", l10n().readQueriesNotAllowed());
    }
    if (kWriteStatement.match(s).hasMatch())
        return need("allow_write", l10n().dataChangesNotAllowed());
    if (kObjectStatement.match(s).hasMatch())
        return need("allow_ddl", l10n().databaseObjectChangesNotAllowed());
    // A command of no known kind, such as "vacuum", is refused whatever flags are set.
    return l10n().sharedDatabasePolicyCommandNotAllowed();
}

// The verdict lists all statements that are not blank, even when one is refused; reason and
// refusedStatement describe the first refusal only.
DatabasePermissionGate::Verdict DatabasePermissionGate::check(const QString &text) const
{
    Verdict verdict;
    for (const DatabaseStatement &statement : DatabaseQuerySelectionService().split(_engine, text)) {
        const QString trimmed = statement.sql.trimmed();
        if (!trimmed.isEmpty()) {
            // Both lists grow together, so the same index gives a statement's trimmed text and its
            // place.
            verdict.statements.append(trimmed);
            verdict.places.append(statement);
        }
    }
    for (const QString &statement : std::as_const(verdict.statements)) {
        if (auto reason = blockedReason(statement)) {
            verdict.reason = std::move(reason);
            verdict.refusedStatement = statement;
            break;
        }
    }
    return verdict;
}
