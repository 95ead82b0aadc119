/*
 * Steps through a text while keeping cursor, line and column in agreement. Both next and nextN
 * check the bounds first and then go through stepOn, so line counts stay right over longer jumps
 * too. The range methods take inclusive ends and answer empty for a range that does not fit the
 * text.
 */
#include "features/database/sql/scanner.h"

namespace sql {

Scanner::Scanner(QString text)
    : _text(std::move(text)),
      _length(static_cast<int>(_text.size()))
{
}

bool Scanner::next()
{
    if (!hasNext())
        return false;
    stepOn();
    return true;
}

bool Scanner::nextN(int n)
{
    // The last reachable cursor is _length - 1: in a text of 5 with the cursor at 2, n may be 2 at
    // most.
    if (n < 0 || pos.cursor + n > _length - 1)
        return false;
    for (int i = 0; i < n; ++i)
        stepOn();
    return true;
}

bool Scanner::startWith(QStringView s) const
{
    if (s.isEmpty() || pos.cursor < 0 || pos.cursor + s.size() > _length)
        return false;
    return QStringView(_text).sliced(pos.cursor, s.size()) == s;
}

QString Scanner::subString(const Pos &a, const Pos &b) const
{
    if (a.cursor < 0 || a.cursor >= _length || b.cursor >= _length || b.cursor < a.cursor)
        return {};
    return _text.sliced(a.cursor, b.cursor - a.cursor + 1);
}

QStringView Scanner::view(const Pos &a, const Pos &b) const
{
    if (a.cursor < 0 || a.cursor >= _length || b.cursor >= _length || b.cursor < a.cursor)
        return {};
    return QStringView(_text).sliced(a.cursor, b.cursor - a.cursor + 1);
}

// A line feed, or a carriage return not followed by a line feed, ends the line: "\r\n"
// counts once, at its line feed.
void Scanner::stepOn()
{
    // The character being left decides, so a line feed itself still has a place on the line it
    // ends.
    const char16_t c = current();
    if (c == u'\n' || (c == u'\r' && nextCharN() != u'\n')) {
        ++pos.line;
        pos.column = 1;
    } else {
        ++pos.column;
    }
    ++pos.cursor;
}

} // namespace sql
