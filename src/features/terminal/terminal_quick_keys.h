#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The keys of the touch key bar under a terminal and the bytes each sends, unchanged,
// through the terminal's input filter (so a restricted line is blocked at "⏎" as at
// Enter). Cursor keys use the normal mode form; "⏎" is CR alone.
struct TerminalQuickKey {
    QString label;
    QByteArray bytes;
};

inline const QList<TerminalQuickKey> &terminalQuickKeys()
{
    static const QList<TerminalQuickKey> keys{
        {QStringLiteral("^C"), QByteArray("\x03")},     {QStringLiteral("Esc"), QByteArray("\x1b")},
        {QStringLiteral("Tab"), QByteArray("\t")},      {QStringLiteral("↑"), QByteArray("\x1b[A")},
        {QStringLiteral("↓"), QByteArray("\x1b[B")},    {QStringLiteral("⏎"), QByteArray("\r")},
    };
    return keys;
}
