#pragma once

#include <QString>
#include <QStringList>

// What one tab showed and what was typed in it, cleaned of control sequences and of
// obvious secrets, for the assistant. Bounded: 800 output lines, 100 commands.
class TerminalTranscript {
public:
    static constexpr int kMaxOutputLines = 800;
    static constexpr int kMaxCommands = 100;
    // An output line that never ends is cut here, so the pending text stays bounded.
    static constexpr int kMaxPendingChars = 16384;

    // Output as the program wrote it (decoded). Lines are cleaned once they are whole,
    // so a secret or an escape sequence split across reads is still caught.
    void recordOutput(const QString &text);
    // Typed text, character by character: backspace and delete remove the last
    // character, CR or LF end the line, other control characters are ignored.
    void recordInput(const QString &text);

    // The last `limit` output lines, plus the line not yet ended, joined with LF.
    QString recentOutput(int limit) const;
    QStringList recentCommands(int limit) const;
    // The output since the last line break, cleaned: the prompt the program shows.
    QString pendingOutput() const;

    // Drops escape sequences and control characters, then masks secrets (redactSecrets).
    static QString sanitize(const QString &text);

private:
    void appendOutputLine(const QString &raw);

    QStringList _outputLines;
    QStringList _commands;
    QString _pendingOutput;
    QString _pendingInput;
};
