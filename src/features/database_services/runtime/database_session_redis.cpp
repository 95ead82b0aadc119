/*
 * Serves the Redis side of a session: a page of keys with type, TTL, memory and value, an atomic
 * key plan, and the test whether a command changes data. Commands go out as text and come back as
 * one cell, which is parsed into a QJsonValue; Undefined stands for a missing reply. The page and
 * the plan both select the wanted database first, because the commands after it act on whatever
 * database the connection has current. The helpers at the top work on values alone, while the
 * session methods await one command after another on the same connection.
 */
#include "core/failure_kind.h"
#include "features/database_services/redis/database_redis_key_plan.h"
#include "features/database/sql/dialect_lexers.h"
#include "features/database_services/runtime/database_read_only.h"
#include "features/database_services/runtime/database_session.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Lists, sorted sets and streams are read up to this many elements.
constexpr int kRedisValueElements = 100;
// A filtered page walks the key space in steps this large, at most this many steps.
constexpr int kRedisFilteredScanCount = 1000;
constexpr int kRedisScanSteps = 100;

// Wrapping the text in brackets lets a bare scalar parse as a document: 42 becomes [42] and yields
// the number. Text that is not JSON comes back unchanged as a string.
QJsonValue redisReplyOfText(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    // Exactly one element is required, since the brackets would turn plain text such as 1,2 into a
    // valid array of two. Empty text gives an empty array and so stays an empty string.
    if (error.error == QJsonParseError::NoError && document.array().size() == 1)
        return document.array().first();
    return text;
}

QJsonValue redisReplyOf(const DatabaseQueryResult &result)
{
    // Undefined keeps a missing reply apart from JSON null, which the cell text "null" parses to.
    // redisKeyPage relies on this to leave a cell null.
    if (result.rows.isEmpty() || result.rows.isNull(0, 0))
        return QJsonValue(QJsonValue::Undefined);
    return redisReplyOfText(result.rows.text(0, 0));
}

// Strings come back bare, without JSON quotes or escapes, so keys and cursors can be put into the
// next command. Anything else becomes compact JSON.
QString redisReplyText(const QJsonValue &reply)
{
    if (reply.isString())
        return reply.toString();
    // The value goes into a one-element array to be serialized, then the outer brackets are cut
    // off: [7] becomes 7.
    const QByteArray wrapped = QJsonDocument(QJsonArray{reply}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Turns the flat list of alternating names and values into an object: ["a","1","b","2"] becomes
// {"a":"1","b":"2"}, or {"a":1,"b":2} with numericValues. A reply that is not a list passes
// through unchanged.
QJsonValue redisPairs(const QJsonValue &reply, bool numericValues)
{
    if (!reply.isArray())
        return reply;
    const QJsonArray list = reply.toArray();
    QJsonObject map;
    // The bound i + 1 keeps the value lookup inside the list, so a last name without a value is
    // left out.
    for (qsizetype i = 0; i + 1 < list.size(); i += 2) {
        QJsonValue value = list.at(i + 1);
        if (numericValues) {
            const QString text = redisReplyText(value).trimmed();
            bool ok = false;
            const qlonglong integer = text.toLongLong(&ok);
            if (ok) {
                value = double(integer);
            } else {
                const double number = text.toDouble(&ok);
                if (ok)
                    value = number;
            }
        }
        map.insert(redisReplyText(list.at(i)), value);
    }
    return map;
}

// Names the two parts of each stream entry: ["1-0",["f","v"]] becomes
// {"id":"1-0","fields":{"f":"v"}}. An entry of another shape is kept as it came.
QJsonValue redisStreamEntries(const QJsonValue &reply)
{
    if (!reply.isArray())
        return reply;
    QJsonArray entries;
    for (const QJsonValue &entry : reply.toArray()) {
        if (entry.isArray() && entry.toArray().size() > 1)
            entries.append(QJsonObject{{"id", redisReplyText(entry.toArray().at(0))},
                                       {"fields", redisPairs(entry.toArray().at(1), false)}});
        else
            entries.append(entry);
    }
    return entries;
}

std::optional<QString> redisDisplayText(const QJsonValue &value)
{
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        return redisReplyText(value);
    // A string may itself hold JSON, as a stored document does, so it is parsed once more. {"a":
    // 1} is shown compact as {"a":1}, a quoted "x" as x, and text that does not parse as it is.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + value.toString().toUtf8() + "]", &error);
    if (error.error == QJsonParseError::NoError && document.array().size() == 1) {
        const QJsonValue parsed = document.array().first();
        return parsed.isString() ? parsed.toString() : redisReplyText(parsed);
    }
    return value.toString();
}

// Drops the element past the display limit; true when there was one.
bool cutRedisList(QJsonValue &reply, int keep)
{
    if (!reply.isArray() || reply.toArray().size() <= keep)
        return false;
    // toArray gives a copy, so the shortened list has to be assigned back to the reply.
    QJsonArray list = reply.toArray();
    while (list.size() > keep)
        list.removeLast();
    reply = list;
    return true;
}

// Builds the glob for SCAN MATCH, with "*" for no filter. It throws for a column other than key or
// an operator Redis globs are not used for here, so redisKeyPage calls it before it sends a key
// command.
QString redisKeyPattern(const std::optional<DatabaseBrowseFilter> &filter)
{
    if (!filter)
        return QStringLiteral("*");
    if (filter->column != QLatin1String("key"))
        throw FormatError(FailureKind::DatabaseRedisFilterUnsupported,
                          QStringLiteral("Redis browsing can filter by key name."));
    QString value;
    // Glob characters in the value are escaped to match literally: contains with a*b gives *a\*b*.
    // A missing value counts as empty.
    for (const QChar c : filter->value.value_or(QString())) {
        if (QStringLiteral("*?[]\\").contains(c))
            value += QLatin1Char('\\');
        value += c;
    }
    switch (filter->op) {
    case DatabaseFilterOperator::equals:
        return value;
    case DatabaseFilterOperator::contains:
        return QLatin1Char('*') + value + QLatin1Char('*');
    case DatabaseFilterOperator::startsWith:
        return value + QLatin1Char('*');
    default:
        throw FormatError(FailureKind::DatabaseRedisFilterUnsupported,
                          QStringLiteral("Redis key filters support equals, contains, and starts with."));
    }
}

// A cursor that is not all digits starts the scan over.
QString scanCursorOf(const std::optional<QString> &cursor)
{
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    return cursor && digits.match(*cursor).hasMatch() ? *cursor : QStringLiteral("0");
}

// Takes the EXISTS count as a number or as text. A reply that is neither, a missing one included,
// counts as no key.
bool redisKeyExists(const QJsonValue &reply)
{
    if (reply.isDouble())
        return reply.toDouble() > 0;
    bool ok = false;
    const qlonglong count = redisReplyText(reply).toLongLong(&ok);
    return ok && count >= 1;
}

} // namespace

QCoro::Task<QJsonValue> DatabaseSession::redisCommand(QString command)
{
    // Only the first cell is read, so one row is enough. A failing command throws to the caller;
    // redisCommandIfAnswered is the variant that swallows it.
    const DatabaseQueryResult result = co_await query(command, 1);
    co_return redisReplyOf(result);
}

// The server's own flags decide: COMMAND INFO of the command, or of its subcommand
// ("config|set") for a container.
QCoro::Task<bool> DatabaseSession::redisCommandChanges(QString statement)
{
    // At most the first two words matter, the command and a possible subcommand, lowercased so
    // that SET and set share a cache entry.
    QStringList args;
    for (const sql::Token &token : sql::createLexer(statement).tokens()) {
        if (token.type == sql::TokenType::whitespace || token.type == sql::TokenType::comment
            || token.type == sql::TokenType::eof)
            continue;
        args.append(token.value.toLower());
        if (args.size() == 2)
            break;
    }
    if (args.isEmpty())
        co_return false;
    QString name = args.first();
    // The second round is for containers. CONFIG SET first asks about config, learns that it has
    // subcommands, then asks about config|set and stores the answer under that name.
    for (int probe = 0; probe < 2; ++probe) {
        if (const auto known = _redisChanges.constFind(name); known != _redisChanges.constEnd())
            co_return known.value();
        // The probe itself only reads. An account whose ACL refuses COMMAND is held by that
        // ACL: the server decides its commands.
        std::optional<BaseQueryResult> reply;
        try {
            reply = co_await _connection->query(QStringLiteral("COMMAND INFO ") + name, 1);
        } catch (const std::exception &) {
        }
        if (!reply) {
            _redisChanges.insert(name, false);
            co_return false;
        }
        const std::optional<QString> text = reply->rows.isEmpty() || reply->rows.first().values.isEmpty()
                                                ? std::nullopt
                                                : reply->rows.first().values.first().asString();
        const QJsonValue info = redisReplyOfText(text.value_or(QString()));
        // COMMAND INFO answers a list with one entry per name, and the entry is not an array for
        // an unknown command. This result is not cached, so the same name is asked about again
        // next time.
        if (!info.toArray().first().isArray())
            co_return false; // no such command: the server answers it
        if (probe == 0 && args.size() > 1 && database_read_only::redisHasSubcommands(info)) {
            name += QLatin1Char('|') + args.at(1);
            continue;
        }
        const bool changes = database_read_only::redisCommandChanges(info);
        _redisChanges.insert(name, changes);
        co_return changes;
    }
    co_return false;
}

// Nothing means the command threw; a value that is Undefined means it ran but gave no reply.
// redisKeyPage tells the two apart when it fills the value cell.
QCoro::Task<std::optional<QJsonValue>> DatabaseSession::redisCommandIfAnswered(QString command)
{
    std::optional<QJsonValue> reply;
    try {
        const DatabaseQueryResult result = co_await query(command, 1);
        reply = redisReplyOf(result);
    } catch (const std::exception &) {
    }
    co_return reply;
}

// The table is held by reference across the awaits, so the caller must keep it alive until this
// finishes. Both callers await it on their own parameter.
QCoro::Task<> DatabaseSession::selectRedisDatabase(const DatabaseTableRef &table)
{
    bool ok = false;
    const int number = table.database.value_or(QString()).toInt(&ok);
    // A missing or non-numeric database leaves the session on its current one.
    if (!ok)
        co_return;
    // Comparing with the current database first saves a SELECT when the session is already there.
    const std::optional<DatabaseRef> current = co_await currentSchema();
    if (current && databaseOf(*current) == QString::number(number))
        co_return;
    // A named value: GCC 12 mishandles a temporary of this kind inside the co_await.
    DatabaseRef wanted = DatabaseMode{QString::number(number)};
    co_await selectSchema(std::move(wanted));
}

QCoro::Task<DatabaseBrowsePage> DatabaseSession::redisKeyPage(DatabaseTableRef table,
                                                              std::optional<DatabaseBrowseFilter> filter, int limit,
                                                              std::optional<QString> cursor)
{
    if (table.name != QLatin1String("keys"))
        throw FormatError(FailureKind::Unexpected, QStringLiteral("Redis exposes its keys collection here."));
    co_await selectRedisDatabase(table);
    const QString pattern = redisKeyPattern(filter);
    // A limit of 0 or below reads at least one key and a large one at most 500, which also bounds
    // the commands sent for each key further down.
    const int count = std::clamp(limit, 1, 500);
    const QString from = scanCursorOf(cursor);

    QElapsedTimer timer;
    timer.start();
    DatabaseBrowsePage page;
    QJsonArray keys;
    if (filter && filter->op == DatabaseFilterOperator::equals) {
        // One name: looked up, not searched for through the whole key space.
        const QString key = filter->value.value_or(QString());
        page.sql = QStringLiteral("EXISTS ") + redis_quote::browse(key);
        const QJsonValue exists = co_await redisCommand(page.sql);
        if (redisKeyExists(exists))
            keys.append(key);
        // Cursor 0 tells the caller that no further page follows.
        page.cursor = QStringLiteral("0");
    } else {
        // SCAN answers whole hash buckets, often a few keys past COUNT: the page keeps them
        // all, or they are never shown. A filter is matched by the server; its page is filled
        // from further SCAN steps, a bounded number, so a sparse pattern does not give a run
        // of empty pages.
        const bool filtered = pattern != QLatin1String("*");
        QString at = from;
        // With 1000 as COUNT, 100 steps look at roughly 100,000 keys before a sparse filter gives
        // up. The cursor reached is then returned, so the next page goes on from there.
        for (int step = 0; step < kRedisScanSteps; ++step) {
            const QString command = QStringLiteral("SCAN %1 MATCH %2 COUNT %3")
                                        .arg(at, redis_quote::browse(pattern))
                                        .arg(filtered ? std::max(count, kRedisFilteredScanCount) : count);
            if (step == 0)
                page.sql = command;
            const QJsonValue scan = co_await redisCommand(command);
            // Set to the end before the reply is read, so a reply of neither known shape stops the
            // walk instead of repeating the same cursor.
            at = QStringLiteral("0");
            if (scan.isArray() && scan.toArray().size() > 1) {
                at = redisReplyText(scan.toArray().at(0));
                for (const QJsonValue &key : scan.toArray().at(1).toArray())
                    keys.append(key);
            } else if (scan.isObject()) {
                at = scan.toObject().contains(QLatin1String("cursor")) ? redisReplyText(scan.toObject().value("cursor"))
                                                                        : QStringLiteral("0");
                for (const QJsonValue &key : scan.toObject().value(QLatin1String("keys")).toArray())
                    keys.append(key);
            }
            // Stops when the key space is done, the page is full or there is no filter. An
            // unfiltered page thus takes a single step, however few keys it gave.
            if (at == QLatin1String("0") || keys.size() >= count || !filtered)
                break;
        }
        page.cursor = at;
    }

    DatabaseQueryResult result;
    result.columns = {{"key", "string"}, {"type", "string"}, {"ttl", "integer"}, {"memory", "integer"},
                      {"value", "json"},  {"truncated", "string"}};
    // Each key costs up to four commands, sent one after another, so a page of 500 keys can mean
    // 2000 round trips. A key can expire after the scan; TYPE then answers none and the value
    // stays null.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString key = redisReplyText(keys.at(i));
        const QString quoted = redis_quote::browse(key);
        const QString typeCommand = QStringLiteral("TYPE ") + quoted;
        const QJsonValue type = co_await redisCommand(typeCommand);
        const QString typeName = type.isUndefined() ? QStringLiteral("unknown") : redisReplyText(type);
        const QString ttlCommand = QStringLiteral("TTL ") + quoted;
        const QJsonValue ttl = co_await redisCommand(ttlCommand);
        const QString memoryCommand = QStringLiteral("MEMORY USAGE ") + quoted;
        // A failing MEMORY USAGE leaves only this cell empty, whereas a failing TYPE or TTL ends
        // the whole page.
        const std::optional<QJsonValue> usage = co_await redisCommandIfAnswered(memoryCommand);
        const std::optional<QString> memory =
            usage && !usage->isUndefined() ? std::optional<QString>(redisReplyText(*usage)) : std::nullopt;
        // One element past the display limit tells whether the value was cut.
        const QString more = QString::number(kRedisValueElements);
        // Range ends are inclusive, so 0 100 reads 101 elements, the same as COUNT 101 for
        // streams. Hashes, sets, strings and JSON are read whole. A type not listed leaves the
        // command empty and the value null.
        QString valueCommand;
        if (typeName == QLatin1String("string"))
            valueCommand = QStringLiteral("GET ") + quoted;
        else if (typeName == QLatin1String("list"))
            valueCommand = QStringLiteral("LRANGE ") + quoted + QStringLiteral(" 0 ") + more;
        else if (typeName == QLatin1String("hash"))
            valueCommand = QStringLiteral("HGETALL ") + quoted;
        else if (typeName == QLatin1String("set"))
            valueCommand = QStringLiteral("SMEMBERS ") + quoted;
        else if (typeName == QLatin1String("zset"))
            valueCommand = QStringLiteral("ZRANGE ") + quoted + QStringLiteral(" 0 ") + more + QStringLiteral(" WITHSCORES");
        else if (typeName == QLatin1String("stream"))
            valueCommand = QStringLiteral("XRANGE ") + quoted + QStringLiteral(" - + COUNT ") +
                           QString::number(kRedisValueElements + 1);
        else if (typeName == QLatin1String("ReJSON-RL") || typeName == QLatin1String("json"))
            valueCommand = QStringLiteral("JSON.GET ") + quoted;
        std::optional<QString> value;
        bool truncated = false;
        if (!valueCommand.isEmpty()) {
            const std::optional<QJsonValue> answer = co_await redisCommandIfAnswered(valueCommand);
            if (!answer) {
                value = QStringLiteral("<unable to read value>");
            } else {
                QJsonValue reply = *answer;
                if (typeName == QLatin1String("list")) {
                    truncated = cutRedisList(reply, kRedisValueElements);
                } else if (typeName == QLatin1String("hash")) {
                    reply = redisPairs(reply, false);
                } else if (typeName == QLatin1String("zset")) {
                    // WITHSCORES puts member and score side by side, so 100 members are 200
                    // elements. The cut must come before the pairing, which turns the list into an
                    // object that cutRedisList would pass over.
                    truncated = cutRedisList(reply, 2 * kRedisValueElements);
                    reply = redisPairs(reply, true);
                } else if (typeName == QLatin1String("stream")) {
                    truncated = cutRedisList(reply, kRedisValueElements);
                    reply = redisStreamEntries(reply);
                }
                value = redisDisplayText(reply);
            }
        }
        // The cells follow the order of the columns above. truncated is "true" or null, not
        // "false".
        result.rows.appendRow({key, typeName, ttl.isUndefined() ? std::nullopt : std::optional(redisReplyText(ttl)),
                               memory, value, truncated ? std::optional(QStringLiteral("true")) : std::nullopt});
    }
    result.id = QStringLiteral("redis-%1-%2").arg(from).arg(QDateTime::currentMSecsSinceEpoch() * 1000);
    // Covers the scan and every command per key, but not the database selection, which ran before
    // the timer started.
    result.elapsed = std::chrono::microseconds(timer.nsecsElapsed() / 1000);
    page.result = std::move(result);
    co_return page;
}

// Runs the plan as an optimistic transaction: WATCH the keys, check them, queue the commands after
// MULTI, then EXEC. A failure at any step is thrown to the caller once the connection has been
// asked to leave the watch or transaction.
QCoro::Task<> DatabaseSession::applyRedisKeyPlan(DatabaseTableRef table, DatabaseRedisKeyPlan plan)
{
    if (_profile.engine != DatabaseEngine::redis)
        throw UnsupportedOperationError(FailureKind::Unexpected,
                                        QStringLiteral("Redis key plans require a Redis connection."));
    co_await selectRedisDatabase(table);
    // WATCH first: a key that changes between the checks and EXEC makes EXEC answer nil.
    QStringList watched = plan.mustExist + plan.mustNotExist;
    // WATCH without a key is an error in Redis, so a plan without conditions goes straight to
    // MULTI.
    if (!watched.isEmpty()) {
        QStringList quoted;
        for (const QString &key : watched)
            quoted.append(redis_quote::browse(key));
        const QString watch = QStringLiteral("WATCH ") + quoted.join(QLatin1Char(' '));
        co_await redisCommand(watch);
    }
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // cleanup command is awaited after the block.
    std::exception_ptr failure;
    try {
        for (const QString &key : plan.mustExist) {
            const QString command = QStringLiteral("EXISTS ") + redis_quote::browse(key);
            const QJsonValue exists = co_await redisCommand(command);
            if (!redisKeyExists(exists))
                throw StateError(FailureKind::DatabaseRedisKeyGone,
                                 QStringLiteral("Redis key \"%1\" no longer exists. Refresh and retry.").arg(key), {key});
        }
        for (const QString &key : plan.mustNotExist) {
            const QString command = QStringLiteral("EXISTS ") + redis_quote::browse(key);
            const QJsonValue exists = co_await redisCommand(command);
            if (redisKeyExists(exists))
                throw StateError(FailureKind::DatabaseRedisKeyExists,
                                 QStringLiteral("Redis key \"%1\" already exists.").arg(key), {key});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Lifts the watch so that it does not linger on the connection. The variant that swallows
        // errors keeps a failed UNWATCH from replacing the original exception.
        if (!watched.isEmpty())
            co_await redisCommandIfAnswered(QStringLiteral("UNWATCH"));
        std::rethrow_exception(failure);
    }
    try {
        co_await redisCommand(QStringLiteral("MULTI"));
        // Between MULTI and EXEC the server only queues these, so their replies carry no results;
        // those come with EXEC.
        for (const QString &command : plan.commands)
            co_await redisCommand(command);
        const QJsonValue reply = co_await redisCommand(QStringLiteral("EXEC"));
        // Without a reply from EXEC, a watched key had changed and none of the queued commands
        // ran.
        if (reply.isUndefined() || reply.isNull())
            throw StateError(FailureKind::DatabaseRedisChangedMeanwhile,
                             QStringLiteral("A Redis key of this change was changed meanwhile. Refresh and retry."));
        // EXEC answers each queued command; an error among them fails the plan.
        for (const QJsonValue &answer : reply.toArray()) {
            // Redis does not roll back: when one queued command fails here, the others of the plan
            // have still been applied.
            const QString text = redisReplyText(answer);
            if (answer.isString() && (text.startsWith(QLatin1String("ERR")) || text.startsWith(QLatin1String("WRONGTYPE"))))
                throw DatabaseError(FailureKind::DatabaseEngineFailed, text, {text});
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Ends a transaction still open after a failure, as later statements would otherwise be queued
    // instead of run. When EXEC has already ended it, DISCARD fails and that error is swallowed.
    co_await redisCommandIfAnswered(QStringLiteral("DISCARD"));
    std::rethrow_exception(failure);
}
