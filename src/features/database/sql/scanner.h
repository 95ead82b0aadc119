#pragma once

#include "features/database/sql/pos.h"

#include <QString>

namespace sql {

// Walks a text one UTF-16 code unit at a time. Its position only moves forward, except when
// a lexer puts it back to a token's start.
class Scanner {
public:
    explicit Scanner(QString text);

    const QString &text() const { return _text; }
    int length() const { return _length; }

    // True when a character follows the cursor.
    bool hasNext() const { return pos.cursor + 1 <= _length - 1; }
    // Moves one on when a character follows.
    bool next();
    // Moves n on only when n characters follow; nothing moves otherwise.
    bool nextN(int n);
    // The code unit under the cursor, 0 past the end.
    char16_t current() const { return at(pos.cursor); }
    // The code unit after the cursor, 0 when there is none.
    char16_t nextCharN() const { return at(pos.cursor + 1); }
    bool startWith(QStringView s) const;
    // From a to b, both included; empty when either lies past the end or b before a.
    QString subString(const Pos &a, const Pos &b) const;
    // The same text in place.
    QStringView view(const Pos &a, const Pos &b) const;

    Pos pos;

private:
    char16_t at(int index) const { return index >= 0 && index < _length ? _text.at(index).unicode() : u'\0'; }
    void stepOn();

    QString _text;
    int _length;
};

} // namespace sql
