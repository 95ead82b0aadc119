#pragma once

#include "emulator/ghostty_bindings.h"

#include <QString>
#include <optional>

class TerminalSession;

// The logical line under the cursor: the rows the terminal wrapped, joined.
struct TerminalScreenLine {
    QString text;
    // Where the cursor stands in `text`.
    qsizetype cursor = 0;
};

// Reads text off a terminal's screen as it is drawn.
class TerminalScreenReader {
public:
    // The text of one row of the render state, cells `from` to `to`, trailing blanks cut.
    static QString rowText(GhosttyRenderState state, int row, int from, int to);
    // The cursor's line once the screen holds everything parsed so far; none while the
    // cursor is not on screen.
    static std::optional<TerminalScreenLine> cursorLine(TerminalSession &session);
    // The text before the cursor ends as shell prompts do ("$", "#", "%", ">", then a blank).
    static bool looksLikePrompt(const QString &beforeCursor);
};
