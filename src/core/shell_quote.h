#pragma once

#include <QString>

// A value for a POSIX shell command line as one word, whatever it holds: between single
// quotes, each single quote inside written as '"'"'.
inline QString shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\"'\"'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
