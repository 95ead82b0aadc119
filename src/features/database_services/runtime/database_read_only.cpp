#include "features/database_services/runtime/database_read_only.h"

#include "features/database/sql/dialect_lexers.h"
#include "features/database/sql/sql_definer.h"
#include "features/database_services/access/database_access_flags.h"
#include "features/database_services/engine_dialect.h"

#include <QJsonArray>
#include <QStringList>

namespace database_read_only {

namespace {

// The words of a statement, upper-cased, quoted values included without their quotes (the
// setting named in set_config('default_transaction_read_only', ...)).
QStringList wordsOf(DatabaseEngine engine, const QString &statement)
{
    QStringList words;
    for (const sql::Token &token : sql::dialectLexer(dialectOf(engine), statement).tokens()) {
        switch (token.type) {
        case sql::TokenType::keyword:
        case sql::TokenType::ident:
            words.append(token.value.toUpper());
            break;
        case sql::TokenType::singleQValue:
        case sql::TokenType::doubleQValue:
        case sql::TokenType::backQValue:
            words.append(token.value.mid(1, token.value.size() - 2).trimmed().toUpper());
            break;
        default:
            break;
        }
    }
    return words;
}

bool wordsUndo(const QStringList &words)
{
    static const QStringList settings = {QStringLiteral("DEFAULT_TRANSACTION_READ_ONLY"),
                                         QStringLiteral("TRANSACTION_READ_ONLY"), QStringLiteral("TX_READ_ONLY"),
                                         QStringLiteral("QUERY_ONLY")};
    static const QStringList setters = {QStringLiteral("SET"), QStringLiteral("RESET"), QStringLiteral("ALTER"),
                                        QStringLiteral("PRAGMA")};
    if (words.isEmpty())
        return false;
    const bool setting = setters.contains(words.first());
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (setting && settings.contains(word))
            return true;
        if (word == QLatin1String("READ") && i + 1 < words.size() && words.at(i + 1) == QLatin1String("WRITE"))
            return true;
        // Functions that set a setting or write outside the tables the mode guards (large
        // objects, files, other connections): PostgreSQL lets them run in a read-only transaction.
        // A read-only transaction still writes SELECT ... INTO OUTFILE on MySQL.
        if (word == QLatin1String("OUTFILE") || word == QLatin1String("DUMPFILE"))
            return true;
        if (word == QLatin1String("SET_CONFIG") || word.startsWith(QLatin1String("LO_")) || word == QLatin1String("LOWRITE")
            || word.startsWith(QLatin1String("DBLINK")) || word.startsWith(QLatin1String("PG_FILE_")))
            return true;
    }
    // RESET ALL and DISCARD ALL put the session's settings back to the server's defaults.
    return words.size() >= 2 && (words.at(0) == QLatin1String("RESET") || words.at(0) == QLatin1String("DISCARD"))
           && words.at(1) == QLatin1String("ALL");
}

void collectStrings(const QJsonValue &value, QStringList &into)
{
    if (value.isString())
        into.append(value.toString());
    for (const QJsonValue &item : value.toArray())
        collectStrings(item, into);
}

} // namespace

bool appliesTo(const DatabaseProfile &profile)
{
    return profile.isShared && !DatabaseAccessFlags::fromPermissions(profile.accessPermissions).write;
}

QString enterStatement(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::postgresql:
        return QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    case DatabaseEngine::mysql:
        return QStringLiteral("SET SESSION TRANSACTION READ ONLY");
    case DatabaseEngine::sqlite:
        return QStringLiteral("PRAGMA query_only = ON");
    default:
        return QString();
    }
}

bool undoes(DatabaseEngine engine, const QString &statement)
{
    if (wordsUndo(wordsOf(engine, statement)))
        return true;
    // MySQL runs the text of executable comments, or skips one whose version is above its own.
    const std::optional<QString> run =
        engine == DatabaseEngine::mysql ? sql::withExecutableCommentsRun(statement) : std::nullopt;
    return run && wordsUndo(wordsOf(engine, *run));
}

bool redisCommandChanges(const QJsonValue &commandInfo)
{
    // One entry: name, arity, flags, first key, last key, step, ACL categories, tips, key
    // specifications (each with its own flags), subcommands.
    const QJsonArray entry = commandInfo.toArray().first().toArray();
    QStringList flags;
    collectStrings(entry.at(2), flags);
    QStringList keyFlags;
    collectStrings(entry.at(8), keyFlags);
    static const QStringList changing = {QStringLiteral("write"), QStringLiteral("admin"), QStringLiteral("may_replicate")};
    static const QStringList changingKeys = {QStringLiteral("RW"),     QStringLiteral("OW"),     QStringLiteral("RM"),
                                             QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete")};
    for (const QString &flag : flags) {
        if (changing.contains(flag))
            return true;
    }
    for (const QString &flag : keyFlags) {
        if (changingKeys.contains(flag))
            return true;
    }
    return false;
}

bool redisHasSubcommands(const QJsonValue &commandInfo)
{
    return !commandInfo.toArray().first().toArray().at(9).toArray().isEmpty();
}

} // namespace database_read_only
