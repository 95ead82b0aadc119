/*
 * Finds the secrets in a statement and replaces them with asterisks, either in the statement
 * itself or in another text that may repeat them. Both routes start at markedUnits(), which cuts
 * the statement into units with the dialect's lexer and flags the secret ones. Redis is judged by
 * command and argument position, the other dialects by the words leading up to a value.
 * maskCredentials() then joins the units again, while credentialsOf() collects the flagged values
 * for maskCredentialsIn().
 */
#include "features/database/sql/credential_mask.h"

#include "features/database/sql/dialect_lexers.h"

#include <QRegularExpression>

#include <algorithm>

namespace sql {

namespace {

const QString kMasked = QStringLiteral("***");

// A statement cut into what masking reasons about: blanks, comments, quoted values, separators
// and words (a run of adjacent tokens, so "p#1" or Redis ">pw" is one word).
struct CredentialUnit {
    enum Kind { blank, quoted, separator, word };
    Kind kind = word;
    QString text;
    bool keyword = false; // a word that is one keyword token of the dialect
    bool masked = false;
    int keepPrefix = 0; // characters of a Redis ACL rule that stay in clear (">", "\">")
};

bool separates(DialectType dialect, const Token &token)
{
    // Brackets and punctuation are ordinary parts of a Redis argument, where only blanks divide.
    if (dialect == DialectType::redis)
        return false;
    static const QString separators = QStringLiteral(";,()=:{}[]");
    return token.type == TokenType::punctuation && separators.contains(token.value);
}

bool isQuoted(TokenType type)
{
    return type == TokenType::singleQValue || type == TokenType::doubleQValue || type == TokenType::backQValue
           || type == TokenType::bracketValue;
}

// A quoted value's string prefix or its first half, which the next adjacent quote continues.
bool continuesQuoted(const CredentialUnit &unit)
{
    // Covers both the plain 'it' and the prefixed N'it', which starts with a letter but ends with
    // a quote. A blank in between is a unit of its own, so 'a' 'b' stay two values.
    if (unit.kind == CredentialUnit::quoted)
        return unit.text.startsWith(QLatin1Char('\'')) || unit.text.endsWith(QLatin1Char('\''));
    static const QRegularExpression prefix(QStringLiteral("^(?:[NnEeXxBb]|_\\w+)$"));
    return unit.kind == CredentialUnit::word && prefix.match(unit.text).hasMatch();
}

QList<CredentialUnit> unitsOf(DialectType dialect, const QString &statement)
{
    QList<CredentialUnit> units;
    bool open = false; // the last unit is a word that the next token may extend
    for (const Token &token : dialectLexer(dialect, statement).tokens()) {
        if (token.type == TokenType::eof)
            break;
        if (token.type == TokenType::whitespace || token.type == TokenType::comment) {
            units.append({CredentialUnit::blank, token.value});
            open = false;
        } else if (dialect == DialectType::redis) {
            // Redis arguments end only at blanks.
            if (open) {
                units.last().text += token.value;
                // An argument made of several tokens counts as a word even if one of them is
                // quoted, so quoted means that the whole argument is one quoted token.
                units.last().kind = CredentialUnit::word;
            } else {
                units.append({isQuoted(token.type) ? CredentialUnit::quoted : CredentialUnit::word, token.value});
            }
            open = true;
        } else if (isQuoted(token.type) && !units.isEmpty() && continuesQuoted(units.last())) {
            // 'it''s' as two tokens, N'x', E'x' and _utf8mb4'x': one value.
            units.last().kind = CredentialUnit::quoted;
            units.last().text += token.value;
        } else if (isQuoted(token.type) || separates(dialect, token)) {
            units.append({isQuoted(token.type) ? CredentialUnit::quoted : CredentialUnit::separator, token.value});
            open = false;
        } else if (open) {
            units.last().text += token.value;
            // Two tokens joined are no longer a single keyword, so a bare password that merely
            // begins with one can still be masked.
            units.last().keyword = false;
        } else {
            units.append({CredentialUnit::word, token.value, token.type == TokenType::keyword});
            open = true;
        }
    }
    return units;
}

// A quoted value without its quotes and string prefix: 'x', E'x', N'x', $tag$x$tag$, "x", `x`, [x].
QString unquoted(const QString &text)
{
    if (text.startsWith(QLatin1Char('$'))) {
        const qsizetype tagEnd = text.indexOf(QLatin1Char('$'), 1);
        // For $tag$x$tag$ the closing dollar of the tag is at 4, so 5 characters go from each end
        // and "x" is left. Text too short for both tags is returned whole.
        if (tagEnd > 0 && text.size() >= 2 * (tagEnd + 1))
            return text.mid(tagEnd + 1, text.size() - 2 * (tagEnd + 1));
        return text;
    }
    qsizetype start = 0;
    // Steps over a string prefix: in N'x' the quote is at 1, and one character remains between the
    // quotes.
    while (start < text.size() && !QStringLiteral("'\"`[").contains(text.at(start)))
        ++start;
    return text.size() > start + 1 ? text.mid(start + 1, text.size() - start - 2) : QString();
}

QString maskedQuoted(const QString &text)
{
    // A prefixed or dollar-quoted value starts with none of the quotes tested below, so it comes
    // out as '***' without its prefix or tag.
    const QChar first = text.isEmpty() ? QLatin1Char('\'') : text.at(0);
    if (first == QLatin1Char('"'))
        return QStringLiteral("\"***\"");
    if (first == QLatin1Char('`'))
        return QStringLiteral("`***`");
    if (first == QLatin1Char('['))
        return QStringLiteral("[***]");
    return QStringLiteral("'***'");
}

QString upperWord(const CredentialUnit &unit)
{
    return (unit.kind == CredentialUnit::quoted ? unquoted(unit.text) : unit.text).toUpper();
}

// SQL and MongoDB: a credential word arms the statement (every later quoted value is masked)
// and, where the secret follows it directly, marks the next value or bare word as the secret.
// Quoted text counts only as a MongoDB document key ("pwd", "password").
void markSqlCredentials(DialectType dialect, QList<CredentialUnit> &units)
{
    bool armed = false;
    bool identified = false;
    bool secretNext = false;
    for (CredentialUnit &unit : units) {
        if (unit.kind == CredentialUnit::blank)
            continue;
        if (unit.kind == CredentialUnit::separator) {
            // "=" and ":" may stand between a credential word and its value. Any other separator
            // cancels the expectation, so in PASSWORD('x') it is the armed state that masks the
            // value.
            if (unit.text != QLatin1String("=") && unit.text != QLatin1String(":"))
                secretNext = false;
            continue;
        }
        const bool quoted = unit.kind == CredentialUnit::quoted;
        if (secretNext) {
            secretNext = false;
            // A keyword is not taken as the secret but judged as a word itself. In IDENTIFIED BY
            // PASSWORD 'x', if PASSWORD is a keyword, it passes on the expectation and 'x' is
            // masked.
            if (quoted || !unit.keyword) {
                unit.masked = true;
                continue;
            }
        }
        // Nothing disarms the statement again, so in IDENTIFIED WITH 'plugin' BY 'x' the plugin
        // name is masked as well.
        if (quoted && armed) {
            unit.masked = true;
            continue;
        }
        const QString word = upperWord(unit);
        // "db.auth" and "db.changeUserPassword" are judged by their last name.
        const QString name = word.mid(word.lastIndexOf(QLatin1Char('.')) + 1);
        // Such a key marks just its own value and does not arm the statement: in {pwd: "x", roles:
        // ["read"]} the role stays readable.
        if (name == QLatin1String("PWD") || (quoted && name == QLatin1String("PASSWORD"))) {
            secretNext = true;
        } else if (quoted) {
            continue;
        } else if (name == QLatin1String("IDENTIFIED")) {
            armed = identified = true;
        } else if (identified && (name == QLatin1String("BY") || name == QLatin1String("AS"))) {
            // BY and AS are common words, so they count only after IDENTIFIED; ORDER BY elsewhere
            // marks nothing.
            secretNext = true;
        } else if (name.contains(QLatin1String("PASSWORD")) || name == QLatin1String("PASSWD")
                   || name == QLatin1String("SECRET")
                   || (dialect == DialectType::mongodb && name == QLatin1String("AUTH"))) {
            // Arming matters for calls: in db.auth("u", "p") the parenthesis cancels secretNext,
            // yet both quoted arguments are masked.
            armed = secretNext = true;
        }
    }
}

void maskArguments(QList<CredentialUnit *> &args, qsizetype from, qsizetype count)
{
    // Stops at the end of the list, so callers may pass a count that reaches beyond the arguments
    // present.
    for (qsizetype i = from; i < args.size() && i < from + count; ++i)
        args[i]->masked = true;
}

void markRedisCredentials(QList<CredentialUnit> &units)
{
    // These point into units, which must not grow or shrink while they are in use.
    QList<CredentialUnit *> args;
    for (CredentialUnit &unit : units) {
        if (unit.kind != CredentialUnit::blank)
            args.append(&unit);
    }
    if (args.isEmpty())
        return;
    const QString command = upperWord(*args.first());
    const QString sub = args.size() > 1 ? upperWord(*args[1]) : QString();
    if (command == QLatin1String("AUTH")) {
        maskArguments(args, 1, args.size());
    } else if (command == QLatin1String("HELLO") || command == QLatin1String("MIGRATE")) {
        for (qsizetype i = 1; i < args.size(); ++i) {
            const QString word = upperWord(*args[i]);
            // HELLO's AUTH is followed by a user and a password, MIGRATE's AUTH by a password
            // alone, and AUTH2 by both. The user name is masked along with the password.
            if (word == QLatin1String("AUTH"))
                maskArguments(args, i + 1, command == QLatin1String("HELLO") ? 2 : 1);
            else if (word == QLatin1String("AUTH2"))
                maskArguments(args, i + 1, 2);
        }
    } else if (command == QLatin1String("CONFIG") && sub == QLatin1String("SET")) {
        // Names and values alternate from the third argument on. A last name without a value is
        // left alone.
        for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
            const QString name = upperWord(*args[i]);
            if (name.contains(QLatin1String("PASS")) || name.contains(QLatin1String("AUTH")))
                args[i + 1]->masked = true;
        }
    } else if (command == QLatin1String("ACL") && sub == QLatin1String("SETUSER")) {
        static const QString rulePrefixes = QStringLiteral("><#!");
        // The arguments before index 3 are ACL, SETUSER and the user name; the rules follow.
        for (qsizetype i = 3; i < args.size(); ++i) {
            CredentialUnit &arg = *args[i];
            const bool quoted = arg.kind == CredentialUnit::quoted;
            const QString rule = quoted ? unquoted(arg.text) : arg.text;
            if (!rule.isEmpty() && rulePrefixes.contains(rule.at(0))) {
                arg.masked = true;
                // One character stays for >pw, giving >***; two stay for ">pw", the opening quote
                // and the sign, giving ">***".
                arg.keepPrefix = quoted ? 2 : 1;
            }
        }
    }
}

QList<CredentialUnit> markedUnits(DialectType dialect, const QString &statement)
{
    // Both masking and collecting rely on this one marking, so they agree on what is secret.
    QList<CredentialUnit> units = unitsOf(dialect, statement);
    if (dialect == DialectType::redis)
        markRedisCredentials(units);
    else
        markSqlCredentials(dialect, units);
    return units;
}

QString maskedText(const CredentialUnit &unit)
{
    if (unit.keepPrefix > 0) {
        const QString prefix = unit.text.left(unit.keepPrefix);
        // keepPrefix covers the opening quote, so the closing one has to be put back.
        return prefix + kMasked + (unit.kind == CredentialUnit::quoted ? unit.text.right(1) : QString());
    }
    return unit.kind == CredentialUnit::quoted ? maskedQuoted(unit.text) : kMasked;
}

} // namespace

QString maskCredentials(DialectType dialect, const QString &statement)
{
    QString text;
    text.reserve(statement.size());
    // Unmasked units are copied as they were, blanks and comments included, so the rest of the
    // statement keeps its exact text.
    for (const CredentialUnit &unit : markedUnits(dialect, statement))
        text += unit.masked ? maskedText(unit) : unit.text;
    return text;
}

QStringList credentialsOf(DialectType dialect, const QString &statement)
{
    QStringList secrets;
    for (const CredentialUnit &unit : markedUnits(dialect, statement)) {
        if (!unit.masked)
            continue;
        const QString bare = unit.kind == CredentialUnit::quoted ? unquoted(unit.text) : unit.text;
        // For a quoted rule the quotes are already gone from bare, so only the sign is cut: ">pw"
        // and >pw both give pw.
        const QString secret = unit.keepPrefix > 0 ? bare.mid(unit.kind == CredentialUnit::quoted ? 1 : unit.keepPrefix)
                                                   : bare;
        QString unescaped = secret;
        // Undoes the usual escapes, since another text may show the value itself: 'it''s' is also
        // searched for as it's.
        unescaped.replace(QLatin1String("''"), QLatin1String("'"));
        unescaped.replace(QLatin1String("\\'"), QLatin1String("'"));
        for (const QString &form : {unit.text, secret, unescaped}) {
            // An empty form has to be left out, because replacing an empty string would insert the
            // mask between all characters of the text.
            if (!form.isEmpty() && !secrets.contains(form))
                secrets.append(form);
        }
    }
    // Longest first, so a secret is never left half masked by a shorter one inside it.
    std::sort(secrets.begin(), secrets.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return secrets;
}

QString maskCredentialsIn(DialectType dialect, const QString &statement, const QString &text)
{
    QString masked = text;
    // Matches are exact, including case, and each occurrence is replaced, wherever it stands in
    // the text.
    for (const QString &secret : credentialsOf(dialect, statement))
        masked.replace(secret, kMasked);
    return masked;
}

} // namespace sql
