#pragma once

// How a terminal view is set up from the user's terminal settings: a configuration
// made once when the view starts and an appearance rebuilt on every settings or theme change.
#include <QColor>
#include <QList>
#include <QMap>
#include <QPalette>
#include <QString>
#include <array>

using TerminalSettings = QMap<QString, QString>;

enum class TerminalCursorShape { Block, Underline, Bar };

struct TerminalConfiguration {
    int cols = 80;
    int rows = 24;
    int scrollback = 5000;
    TerminalCursorShape cursorShape = TerminalCursorShape::Block;
    // False: the cursor never blinks; true: it blinks while DEC private mode 12 is set.
    bool cursorBlinkFollowsTerminal = true;
    // ANSI modes carry the flag 0x8000 (32780 is ANSI mode 12).
    QList<int> initialModes{32780, 7, 12, 25, 1007, 1035, 1036, 2027};
    qint64 imageStorageLimit = 67108864;
    qint64 apcBufferLimit = 68157440;
    bool scrollToBottomOnInput = true;
    bool scrollToBottomOnOutput = false;
    int primaryConformanceLevel = 62;
    int secondaryTerminalType = 1;
    int secondaryFirmwareVersion = 0;
    int secondaryCartridge = 0;
    int tertiaryUnitId = 0;

    static TerminalConfiguration fromSettings(const TerminalSettings &settings);
};

enum class TerminalViewKind { Ssh, Local };

struct TerminalAppearance {
    QColor background;
    QColor foreground;
    QColor cursor;
    QColor selection;
    std::array<QColor, 16> palette;
    QString fontFamily;
    qreal fontSize = 14;
    TerminalCursorShape cursorShape = TerminalCursorShape::Block;
    int padding = 8;
    int cursorBlinkIntervalMs = 600;

    static TerminalAppearance fromSettings(const TerminalSettings &settings, bool dark, TerminalViewKind kind);
    bool operator==(const TerminalAppearance &) const = default;
};

// Whether a widget's palette is a dark look (its window colour is dark).
bool isDarkPalette(const QPalette &palette);

// The "scrollback" setting as an integer, 5000 when absent or not an integer.
int terminalScrollbackSetting(const TerminalSettings &settings);
TerminalCursorShape terminalCursorShapeSetting(const TerminalSettings &settings);
// The first non-empty entry of a comma-separated list; Menlo, Consolas and the generic
// "monospace" become the bundled DejaVu Sans Mono.
QString effectiveTerminalFontFamily(const QString &value);
