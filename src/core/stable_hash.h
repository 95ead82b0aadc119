#pragma once

#include <QString>

// A number for a text that stays the same across runs (qHash is seeded per process):
// FNV-1a over the UTF-16 units, kept to 47 bits so it can be negated and offset freely.
inline qint64 stableHash(const QString &text)
{
    quint64 hash = 1469598103934665603ULL;
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 1099511628211ULL;
    }
    return qint64(hash & 0x7fffffffffffULL);
}
