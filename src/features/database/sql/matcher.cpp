/*
 * Tests whether a statement begins in the way a small pattern describes, ignoring case, whitespace
 * and comments. parsePattern turns the pattern into PatternWord objects, and Matcher::match lets
 * them read in turn from one MatcherScanner, each going on where the one before stopped. Nothing
 * is read twice, so there is no going back to try another reading. Tokens left over after the last
 * word do not matter.
 */
#include "features/database/sql/matcher.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <QRegularExpression>
#include <QSet>

#include <memory>
#include <vector>

namespace sql {

namespace {

// A token, or a whole parenthesised group (whose contents are dropped).
struct MatcherEntry {
    // Set for a group, whose text stays empty: it equals no literal or option, but a skip counts
    // it as one entry.
    bool isBlock = false;
    QString lowerText;
};

// Reads forward only and borrows the lexer, which must outlive it.
class MatcherScanner {
public:
    explicit MatcherScanner(Lexer &lexer) : _lexer(lexer) {}

    // Turns true when a read finds no more tokens, not already when the last token is handed out.
    bool isEnd = false;

    // "insert into t (a, b) values" gives insert, into, t, one block and values.
    std::optional<MatcherEntry> next()
    {
        const std::optional<Token> token = nextToken();
        if (!token)
            return std::nullopt;
        if (token->value == QStringLiteral("(")) {
            consumeBlock();
            return MatcherEntry{.isBlock = true, .lowerText = {}};
        }
        return MatcherEntry{.lowerText = token->value.toLower()};
    }

private:
    std::optional<Token> nextToken()
    {
        while (!isEnd) {
            Token token = _lexer.scan();
            if (token.type == TokenType::eof) {
                isEnd = true;
                break;
            }
            if (token.type != TokenType::whitespace && token.type != TokenType::comment)
                return token;
        }
        return std::nullopt;
    }

    // Up to the matching ")", or to the end of an unclosed group.
    void consumeBlock()
    {
        // "(a (b) c)" takes the depth through 1, 2, 1 and 0. A parenthesis inside a quoted value
        // is part of that token and does not count.
        int depth = 1;
        while (depth > 0) {
            const std::optional<Token> token = nextToken();
            if (!token)
                return;
            if (token->value == QStringLiteral("("))
                ++depth;
            else if (token->value == QStringLiteral(")"))
                --depth;
        }
    }

    Lexer &_lexer;
};

class PatternWord {
public:
    virtual ~PatternWord() = default;
    virtual bool match(MatcherScanner &entries) const = 0;
};

// Uses up one entry whether or not it matches, which FindWord relies on to move ahead.
class EqualWord : public PatternWord {
public:
    explicit EqualWord(QString word) : _word(word.toLower()) {}
    bool match(MatcherScanner &entries) const override
    {
        const std::optional<MatcherEntry> entry = entries.next();
        return entry && !entry->isBlock && entry->lowerText == _word;
    }

private:
    QString _word;
};

// The options must be written without blanks, as in {a|b}, because parsePattern splits the pattern
// at whitespace first.
class OrWord : public PatternWord {
public:
    explicit OrWord(const QString &inside)
    {
        for (const QString &option : inside.split(u'|'))
            _options.insert(option.toLower());
    }
    bool match(MatcherScanner &entries) const override
    {
        const std::optional<MatcherEntry> entry = entries.next();
        return entry && !entry->isBlock && _options.contains(entry->lowerText);
    }

private:
    QSet<QString> _options;
};

// {2} passes over two entries of any kind and fails if the statement ends before that; {0} reads
// nothing.
class SkipWord : public PatternWord {
public:
    explicit SkipWord(int count) : _count(count) {}
    bool match(MatcherScanner &entries) const override
    {
        for (int i = 0; i < _count; ++i) {
            if (!entries.next())
                return false;
        }
        return true;
    }

private:
    int _count;
};

// Without a target it matches whatever follows; with one it tries the target on each entry
// in turn until one matches or the statement ends.
class FindWord : public PatternWord {
public:
    explicit FindWord(std::unique_ptr<PatternWord> target) : _target(std::move(target)) {}
    bool match(MatcherScanner &entries) const override
    {
        // Reads nothing, so "use {*}" also fits a bare "use".
        if (!_target)
            return true;
        while (true) {
            // A failed try has used up one entry, so the loop always gets further. For "select {*}
            // into" on "select a into t", "a" fails and "into" matches; on "select a" the next
            // read finds the end, sets isEnd and the search fails.
            if (_target->match(entries))
                return true;
            if (entries.isEnd)
                return false;
        }
    }

private:
    std::unique_ptr<PatternWord> _target;
};

enum class WordKind { literal, alternation, skip, find };

WordKind kindOf(const QString &word)
{
    if (word.size() < 2 || !word.startsWith(u'{') || !word.endsWith(u'}'))
        return WordKind::literal;
    const QStringView inside = QStringView(word).sliced(1, word.size() - 2);
    if (inside == u"*")
        return WordKind::find;
    if (inside.contains(u'|'))
        return WordKind::alternation;
    // Whatever else stands in braces is taken for a count, even "{}" or "{abc}"; singleWord then
    // rejects it with a FormatError.
    return WordKind::skip;
}

std::unique_ptr<PatternWord> singleWord(const QString &word)
{
    const QString inside = word.mid(1, word.size() - 2);
    switch (kindOf(word)) {
    case WordKind::alternation:
        return std::make_unique<OrWord>(inside);
    case WordKind::skip: {
        bool ok = false;
        const int count = inside.toInt(&ok);
        if (!ok || count < 0)
            throw FormatError(FailureKind::Unexpected, QStringLiteral("A skip needs a decimal count, got: ") + word);
        return std::make_unique<SkipWord>(count);
    }
    // parsePattern deals with {*} itself and refuses it as a target, so only literals get this
    // far.
    case WordKind::literal:
    case WordKind::find:
        break;
    }
    return std::make_unique<EqualWord>(word);
}

std::vector<std::unique_ptr<PatternWord>> parsePattern(const QString &pattern)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = pattern.trimmed().split(blanks, Qt::SkipEmptyParts);
    std::vector<std::unique_ptr<PatternWord>> parsed;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (kindOf(words.at(i)) != WordKind::find) {
            parsed.push_back(singleWord(words.at(i)));
            continue;
        }
        if (i + 1 == words.size()) {
            parsed.push_back(std::make_unique<FindWord>(nullptr));
            continue;
        }
        // Takes the target together with its {*}, so it is not parsed again: "with {*} select {*}"
        // becomes three words, namely with, a search for select and an open end.
        const QString &target = words.at(++i);
        const WordKind targetKind = kindOf(target);
        // The search needs a target that reads one entry per try, which a skip or another {*}
        // would not do.
        if (targetKind == WordKind::skip || targetKind == WordKind::find)
            throw FormatError(FailureKind::Unexpected,
                              QStringLiteral("{*} must be followed by a literal token or {a|b} pattern, got: ") +
                              target);
        parsed.push_back(std::make_unique<FindWord>(singleWord(target)));
    }
    return parsed;
}

} // namespace

Matcher::Matcher(Lexer lexer)
    : _lexer(std::move(lexer))
{
}

// Uses up the lexer as it reads, so a second call would go on from where the first stopped; one
// Matcher serves one pattern. A malformed pattern throws before any token is read, and an empty
// one matches every statement.
bool Matcher::match(const QString &pattern)
{
    const std::vector<std::unique_ptr<PatternWord>> words = parsePattern(pattern);
    MatcherScanner entries(_lexer);
    for (const auto &word : words) {
        if (!word->match(entries))
            return false;
    }
    return true;
}

} // namespace sql
