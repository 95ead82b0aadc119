#pragma once

#include <QString>
#include <QStringList>

// A typed Redis command line split as redis-cli splits it: at blanks outside quotes; a
// double-quoted part takes \n \r \t \b \a \\ \" and \xHH escapes, a single-quoted one
// only \'; a closing quote must end the argument. "--" to the end of the line and
// "/* ... */" at the start of a word are comments (the query tag among them).
// Throws StateError: "Empty query" without a word, or unbalanced quotes.
QStringList splitRedisCommand(const QString &text);

// {"cmd":...,"args":[...]} for the native library.
QString redisCommandDocument(const QStringList &words);
