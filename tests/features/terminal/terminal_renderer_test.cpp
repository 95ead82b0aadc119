// The terminal renderer draws every attribute the engine keeps: pixels of one cell.
#include "emulator/terminal_emulator.h"
#include "features/terminal/terminal_renderer.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

struct Drawn {
    QImage image;
    QSizeF cell;
    // Pixels of cell (0, x) that differ from the colour `not`.
    int pixelsOtherThan(int x, const QColor &not_) const
    {
        int n = 0;
        for (int py = 0; py < int(cell.height()); ++py)
            for (int px = int(x * cell.width()); px < int((x + 1) * cell.width()); ++px)
                n += image.pixelColor(px, py) != not_;
        return n;
    }
    bool hasColor(int x, const QColor &c) const
    {
        for (int py = 0; py < int(cell.height()); ++py)
            for (int px = int(x * cell.width()); px < int((x + 1) * cell.width()); ++px)
                if (image.pixelColor(px, py) == c)
                    return true;
        return false;
    }
};

Drawn draw(const QByteArray &bytes, bool blinkVisible = true)
{
    TerminalRenderer renderer;
    renderer.setAppearance(TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local));
    renderer.setTextBlinkVisible(blinkVisible);
    TerminalEmulator emulator(8, 1, 0);
    emulator.setColors(renderer.nativeColors());
    emulator.feed(bytes);
    emulator.waitUntilParsed();
    emulator.updateRenderState();
    renderer.setScreenReversed(emulator.modes().reverse_video);
    Drawn d{QImage(int(8 * renderer.cellSize().width()), int(renderer.cellSize().height()),
                   QImage::Format_RGB32),
            renderer.cellSize()};
    QPainter painter(&d.image);
    renderer.paintRows(painter, emulator.renderState(), 0, 0, {});
    return d;
}

const QColor kBackground = TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local).background;
const QColor kForeground = TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local).foreground;

} // namespace

TEST(TerminalRenderer, ConcealBlinkAndReverseScreen)
{
    EXPECT_GT(draw("X").pixelsOtherThan(0, kBackground), 0);
    EXPECT_EQ(draw("\x1b[8mX").pixelsOtherThan(0, kBackground), 0);
    EXPECT_GT(draw("\x1b[5mX", true).pixelsOtherThan(0, kBackground), 0);
    EXPECT_EQ(draw("\x1b[5mX", false).pixelsOtherThan(0, kBackground), 0);
    // ?5: the default background is the foreground colour, text is drawn in the background's.
    const Drawn reversed = draw("\x1b[?5hX");
    EXPECT_EQ(reversed.image.pixelColor(int(reversed.cell.width() * 3), 1), kForeground);
    EXPECT_TRUE(reversed.hasColor(0, kBackground));
}

TEST(TerminalRenderer, FaintDimsAndUnderlinesTakeTheirColour)
{
    EXPECT_TRUE(draw("\x1b[1mX").hasColor(0, kForeground));
    EXPECT_FALSE(draw("\x1b[2mX").hasColor(0, kForeground));
    for (const char *style : {"4", "4:2", "4:3", "4:4", "4:5"}) {
        const Drawn d = draw(QByteArray("\x1b[") + style + ";58;2;255;0;0m ");
        EXPECT_TRUE(d.hasColor(0, QColor(255, 0, 0))) << style;
    }
    const Drawn overlined = draw("\x1b[53;38;2;0;255;0m ");
    EXPECT_TRUE(overlined.hasColor(0, QColor(0, 255, 0)));
}

// A letter with two marks as a program sends it, decomposed, draws as its composed character
// does: Qt set the second mark a cell to the right.
TEST(TerminalRenderer, ALetterWithTwoMarksDrawsAsItsComposedForm)
{
    const struct {
        const char *decomposed;
        const char *composed;
    } cases[] = {
        {"o\xcc\x82\xcc\x81", "\xe1\xbb\x91"}, // o, circumflex, acute
        {"e\xcc\xa3\xcc\x82", "\xe1\xbb\x87"}, // e, dot below, circumflex
        {"a\xcc\x88\xcc\x84", "\xc7\x9f"},     // a, diaeresis, macron
    };
    for (const auto &c : cases) {
        const Drawn drawn = draw(c.decomposed);
        EXPECT_EQ(drawn.pixelsOtherThan(1, kBackground), 0) << c.composed << " reaches into the next cell";
        EXPECT_EQ(drawn.image, draw(c.composed).image) << c.composed;
    }
}
