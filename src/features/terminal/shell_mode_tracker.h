#pragma once

#include <QString>
#include <optional>

// What a terminal's program said about itself in its output that the assistant needs
// before it types or pastes: whether it takes bracketed pastes (mode 2004) and the last
// shell-integration mark (OSC 133: "A" prompt, "B" input, "C" command running, "D" done).
// Sequences split across reads are still seen.
class ShellModeTracker {
public:
    void feed(const QString &output);

    bool bracketedPaste() const { return _bracketedPaste; }
    // None until the shell reports a mark.
    std::optional<QChar> lastPromptMark() const { return _mark; }
    // The shell reports none, or its last mark is a prompt ("A") or input ("B").
    bool atPromptByMarks() const;

private:
    bool _bracketedPaste = false;
    std::optional<QChar> _mark;
    QString _tail;
};
