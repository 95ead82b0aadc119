/*
 * Colours SQL one text block at a time, passing an unfinished comment, literal or quoted name to
 * the next block as the block state. An opener counts only when a closer of its kind stands later
 * in the document, so the last position of each closer is kept instead of searching ahead. Each
 * edit runs through three steps in a fixed order: noteChange updates those positions, the base
 * class highlights the changed blocks, and followChange highlights openers elsewhere whose answer
 * changed. finishBlock cuts off runs that outlast their time slice and resume takes them up again.
 */
#include "features/database_workspace/editor/database_sql_highlighter.h"

#include "features/database_workspace/editor/database_sql_keywords.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

const QColor DatabaseSqlHighlighter::kCommentColor = QColor::fromRgba(0xFF6B7280);
const QColor DatabaseSqlHighlighter::kStringColor = QColor::fromRgba(0xFF51CF66);
const QColor DatabaseSqlHighlighter::kQuotedNameColor = QColor::fromRgba(0xFF60A5FA);
const QColor DatabaseSqlHighlighter::kNumberColor = QColor::fromRgba(0xFFF59E0B);
const QColor DatabaseSqlHighlighter::kParameterColor = QColor::fromRgba(0xFFF472B6);
const QColor DatabaseSqlHighlighter::kKeywordColor = QColor::fromRgba(0xFFC084FC);

namespace {

// Closer i ends what state i + 1 opened.
const std::array<QLatin1StringView, 5> kSqlOpeners{QLatin1StringView("/*"), QLatin1StringView("'"),
                                                    QLatin1StringView("\""), QLatin1StringView("`"),
                                                    QLatin1StringView("[")};
const std::array<QLatin1StringView, 5> kSqlClosers{QLatin1StringView("*/"), QLatin1StringView("'"),
                                                    QLatin1StringView("\""), QLatin1StringView("`"),
                                                    QLatin1StringView("]")};

// Word characters as a regular expression's \b sees them: ASCII only.
bool isSqlWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// The state a comment, literal or quoted name opening at `at` would leave open, or Plain.
int openedAt(const QString &text, qsizetype at)
{
    switch (text.at(at).unicode()) {
    case '/':
        return at + 1 < text.size() && text.at(at + 1) == QLatin1Char('*') ? DatabaseSqlHighlighter::InBlockComment
                                                                            : DatabaseSqlHighlighter::Plain;
    case '\'':
        return DatabaseSqlHighlighter::InSingleQuote;
    case '"':
        return DatabaseSqlHighlighter::InDoubleQuote;
    case '`':
        return DatabaseSqlHighlighter::InBackQuote;
    case '[':
        return DatabaseSqlHighlighter::InBracket;
    default:
        return DatabaseSqlHighlighter::Plain;
    }
}

// The last occurrence of `token` that starts in [from, before), as a document position.
int lastTokenBetween(const QTextDocument *document, QLatin1StringView token, int from, int before)
{
    before = std::min(before, document->characterCount());
    from = std::max(from, 0);
    if (before <= from)
        return -1;
    for (QTextBlock block = document->findBlock(before - 1); block.isValid(); block = block.previous()) {
        if (block.position() + block.length() <= from)
            break;
        const QString text = block.text();
        const qsizetype start = std::min<qsizetype>(before - block.position() - 1, text.size() - token.size());
        if (start < 0)
            continue;
        const qsizetype found = text.lastIndexOf(token, start);
        if (found >= 0 && block.position() + found >= from)
            return int(block.position() + found);
        if (found >= 0)
            break;
    }
    return -1;
}

} // namespace

// The cast picks the base constructor that only sets a parent, so the base class does not attach
// to the document yet.
DatabaseSqlHighlighter::DatabaseSqlHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(static_cast<QObject *>(document))
{
    _keyword.setForeground(kKeywordColor);
    _keyword.setFontWeight(QFont::DemiBold);
    _number.setForeground(kNumberColor);
    _string.setForeground(kStringColor);
    _quotedName.setForeground(kQuotedNameColor);
    _comment.setForeground(kCommentColor);
    _parameter.setForeground(kParameterColor);
    for (int closer = 0; closer < kClosers; ++closer)
        _last.at(closer) = lastTokenBetween(document, kSqlClosers.at(closer), 0, document->characterCount());
    // The last closers must be known before the blocks of a change are highlighted, and the
    // openers whose closer came or went highlighted again after. A document reports changes
    // only once it has a layout.
    document->documentLayout();
    connect(document, &QTextDocument::contentsChange, this, &DatabaseSqlHighlighter::noteChange);
    // Slots run in the order they were connected, and the base class connects its own here, so
    // this call must stay between the two connects.
    setDocument(document);
    connect(document, &QTextDocument::contentsChange, this, &DatabaseSqlHighlighter::followChange);
}

void DatabaseSqlHighlighter::noteChange(int position, int removed, int added)
{
    // A change's colouring (Qt's, right after this) gets one slice of time.
    _slice.start();
    _changed = {position, position + added};
    _rangeEnd = position + added;
    for (int closer = 0; closer < kClosers; ++closer) {
        const int length = int(kSqlClosers.at(closer).size());
        const int old = _last.at(closer);
        _moved.at(closer).reset();
        // Nothing after this closer changed, so it stays the last one and only shifts: at 50, with
        // 3 characters removed and 5 added at 10, it is now at 52.
        if (old >= 0 && old >= position + removed) {
            _last.at(closer) = old + added - removed;
            continue;
        }
        const bool before = old >= 0 && old + length <= position;
        // Only the inserted text can hold a later one then; otherwise search back from it.
        const int found = lastTokenBetween(document(), kSqlClosers.at(closer), before || old < 0 ? position - length + 1 : 0,
                                           position + added);
        if (before && found < 0)
            continue;
        _last.at(closer) = found;
        // A closer that was cut into has no place in the new text, so the change's position is
        // recorded instead.
        if (found != old)
            _moved.at(closer) = before || old < 0 ? old : position;
    }
}

void DatabaseSqlHighlighter::followChange()
{
    QTextDocument *doc = document();
    const int last = doc->characterCount() - 1;
    // The blocks of the change itself were highlighted with the new closers already.
    const QTextBlock firstChanged = doc->findBlock(std::clamp(_changed.first, 0, last));
    const QTextBlock lastChanged = doc->findBlock(std::clamp(_changed.second, 0, last));
    const auto outsideChange = [this](const QTextBlock &block) {
        return block.position() + block.length() <= _changed.first || block.position() > _changed.second;
    };
    for (int closer = 0; closer < kClosers; ++closer) {
        if (!_moved.at(closer))
            continue;
        const int was = *_moved.at(closer);
        const int now = _last.at(closer);
        _moved.at(closer).reset();
        if (closer == InBlockComment - 1 || closer == InBracket - 1) {
            // Every opener between the old and the new last closer changed sides.
            const QTextBlock end = doc->findBlock(std::clamp(std::max(was, now), 0, last));
            QTextBlock block = doc->findBlock(std::clamp(std::min(was, now), 0, last));
            for (bool inChange = !outsideChange(block); block.isValid(); block = block.next()) {
                inChange = inChange || block == firstChanged;
                if (!inChange && block.text().contains(kSqlOpeners.at(closer)))
                    rehighlightBlock(block);
                inChange = inChange && block != lastChanged;
                if (block == end)
                    break;
            }
            continue;
        }
        // A quote that nothing closes can only be the last one of its kind.
        for (const int at : {was, now}) {
            if (at >= 0 && outsideChange(doc->findBlock(at)))
                rehighlightBlock(doc->findBlock(at));
        }
    }
}

bool DatabaseSqlHighlighter::sliceSpent() const
{
    // Before the first change the timer is not running, so colouring until then is not cut.
    return _slice.isValid() && _slice.elapsed() >= kSliceMs;
}

void DatabaseSqlHighlighter::finishBlock(int state)
{
    const QTextBlock block = currentBlock();
    const int old = currentBlockState();
    // A run ends by itself when the state is unchanged, and blocks within _rangeEnd are
    // highlighted anyway, so stopping is of use only past both and out of time.
    if (state == old || block.position() + block.length() <= _rangeEnd || !sliceSpent()) {
        setCurrentBlockState(state);
        return;
    }
    // The base class goes on to the next block only when the state changed. Keeping the old state
    // therefore stops the run, though this block's own colours are already new.
    setCurrentBlockState(old);
    // A cursor moves with later edits, so it follows the block until the run goes on.
    QTextCursor at(document());
    at.setPosition(block.position());
    _resumeAt.append(at);
    if (!_resumeScheduled) {
        _resumeScheduled = true;
        QTimer::singleShot(0, this, &DatabaseSqlHighlighter::resume);
    }
}

void DatabaseSqlHighlighter::resume()
{
    _resumeScheduled = false;
    _slice.start();
    while (!_resumeAt.isEmpty() && !sliceSpent()) {
        const QTextBlock block = document()->findBlock(_resumeAt.takeFirst().position());
        if (!block.isValid())
            continue;
        // The block ends past this limit, so its run may be cut again. Since finishBlock kept the
        // old state, a new state that still differs carries the highlighting into the following
        // blocks.
        _rangeEnd = block.position();
            rehighlightBlock(block);
    }
    if (!_resumeAt.isEmpty() && !_resumeScheduled) {
        _resumeScheduled = true;
        QTimer::singleShot(0, this, &DatabaseSqlHighlighter::resume);
    }
}

bool DatabaseSqlHighlighter::closedLater(int closer, int openerPosition) const
{
    const int last = _last.at(closer);
    return closer == InBlockComment - 1 ? last >= openerPosition + 2 : last > openerPosition;
}

bool DatabaseSqlHighlighter::runsOn(const QString &text, int base, int state, qsizetype &at) const
{
    const int closer = state - 1;
    const QLatin1StringView token = kSqlClosers.at(closer);
    // Only ' and " can be doubled. In 'it''s' the quotes at 3 and 4 are passed over as a pair and
    // the literal ends at 6. In 'a'' with the document's last quote at 3, the literal ends at 2
    // and that last quote stays plain.
    const bool doubles = state == InSingleQuote || state == InDoubleQuote;
    while (true) {
        const qsizetype found = text.indexOf(token, at);
        if (found < 0) {
            at = text.size();
            return true;
        }
        at = found + token.size();
        // A doubled quote stands for one, except the document's last pair: a literal
        // that nothing else closes ends at its first quote.
        if (doubles && at < text.size() && text.at(at) == token.front() && base + int(at) != _last.at(closer)) {
            ++at;
            continue;
        }
        return false;
    }
}

void DatabaseSqlHighlighter::highlightBlock(const QString &text)
{
    const qsizetype size = text.size();
    // The block's document position, found only for a line that opens or continues something.
    int base = -1;
    const auto position = [&] {
        if (base < 0)
            base = currentBlock().position();
        return base;
    };
    const auto formatOf = [this](int state) -> const QTextCharFormat & {
        if (state == InBlockComment)
            return _comment;
        return state == InSingleQuote ? _string : _quotedName;
    };
    qsizetype at = 0;
    int state = previousBlockState();
    if (state > Plain && state <= InBracket) {
        const bool open = runsOn(text, position(), state, at);
        setFormat(0, int(at), formatOf(state));
        if (open) {
            finishBlock(state);
            return;
        }
    }
    state = Plain;
    while (at < size) {
        const QChar c = text.at(at);
        // Tested before the openers, so a quote inside a line comment opens nothing, and the state
        // stays Plain for the next block.
        if (c == QLatin1Char('-') && at + 1 < size && text.at(at + 1) == QLatin1Char('-')) {
            setFormat(int(at), int(size - at), _comment);
            break;
        }
        if (const int opened = openedAt(text, at); opened != Plain) {
            // Without a closer anywhere after it, the opener is plain text.
            if (!closedLater(opened - 1, position() + int(at))) {
                ++at;
                continue;
            }
            const qsizetype start = at;
            at += kSqlOpeners.at(opened - 1).size();
            const bool open = runsOn(text, position(), opened, at);
            setFormat(int(start), int(at - start), formatOf(opened));
            if (open) {
                state = opened;
                break;
            }
            continue;
        }
        if (isSqlWordCharacter(c)) {
            if (at > 0 && isSqlWordCharacter(text.at(at - 1))) {
                ++at;
                continue;
            }
            qsizetype end = at;
            while (end < size && isSqlWordCharacter(text.at(end)))
                ++end;
            if (isAsciiDigit(c)) {
                qsizetype digits = at;
                while (digits < end && isAsciiDigit(text.at(digits)))
                    ++digits;
                if (digits == end) {
                    // A fraction counts only when a whole word of digits follows the point.
                    if (end + 1 < size && text.at(end) == QLatin1Char('.') && isAsciiDigit(text.at(end + 1))) {
                        qsizetype fraction = end + 1;
                        while (fraction < size && isAsciiDigit(text.at(fraction)))
                            ++fraction;
                        // 1.5 is coloured whole, but in 1.5x only the 1 is, because the x makes 5x
                        // an ordinary word.
                        if (fraction == size || !isSqlWordCharacter(text.at(fraction)))
                            end = fraction;
                    }
                    setFormat(int(at), int(end - at), _number);
                }
            } else if (sql_keywords::contains(QStringView(text).mid(at, end - at))) {
                setFormat(int(at), int(end - at), _keyword);
            }
            at = end;
            continue;
        }
        // A digit after the sign makes it no parameter: in $1 the $ stays plain and the 1 is then
        // coloured as a number.
        if ((c == QLatin1Char(':') || c == QLatin1Char('@') || c == QLatin1Char('$')) && at + 1 < size
            && isSqlWordCharacter(text.at(at + 1)) && !isAsciiDigit(text.at(at + 1))) {
            qsizetype end = at + 1;
            while (end < size && isSqlWordCharacter(text.at(end)))
                ++end;
            setFormat(int(at), int(end - at), _parameter);
            at = end;
            continue;
        }
        ++at;
    }
    finishBlock(state);
}
