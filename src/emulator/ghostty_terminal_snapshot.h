#pragma once

// The plain-text view of a terminal. The controller only ever holds the empty one.
#include <QString>
#include <vector>

struct GhosttyTerminalRun {
    QString text;
    bool operator==(const GhosttyTerminalRun &) const = default;
};

struct GhosttyTerminalLine {
    std::vector<GhosttyTerminalRun> runs;
    bool wrap = false;
    bool wrapContinuation = false;
    bool operator==(const GhosttyTerminalLine &) const = default;
};

struct GhosttyTerminalCursor {
    int row = 0;
    int col = 0;
    bool operator==(const GhosttyTerminalCursor &) const = default;
};

class GhosttyTerminalSnapshot {
public:
    // One line without runs, cursor at row 0, column 0.
    static const GhosttyTerminalSnapshot &empty()
    {
        static const GhosttyTerminalSnapshot value{{GhosttyTerminalLine{}}, {}};
        return value;
    }
    std::vector<GhosttyTerminalLine> lines;
    GhosttyTerminalCursor cursor;
    // Equal only to itself.
    bool operator==(const GhosttyTerminalSnapshot &other) const { return this == &other; }
};
