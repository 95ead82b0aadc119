// Terminal set-up from the settings map: defaults, parsing and the font rule.
#include "features/terminal/terminal_setup.h"

#include <gtest/gtest.h>

TEST(TerminalSetup, DefaultsWithoutAnyTerminalKey)
{
    const TerminalConfiguration config = TerminalConfiguration::fromSettings({});
    EXPECT_EQ(config.scrollback, 5000);
    EXPECT_EQ(config.cursorShape, TerminalCursorShape::Block);
    EXPECT_TRUE(config.cursorBlinkFollowsTerminal);
    EXPECT_EQ(config.cols, 80);
    EXPECT_EQ(config.rows, 24);
    // Only the gap of 1 MiB is fixed here, so the two limits can change as long as they move
    // together.
    EXPECT_EQ(config.apcBufferLimit - config.imageStorageLimit, 1024 * 1024);
    const TerminalAppearance look = TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local);
    EXPECT_EQ(look.fontSize, 14);
    EXPECT_EQ(look.fontFamily, QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(look.padding, 8);
    EXPECT_EQ(look.background, QColor::fromRgba(0xFF10111F));
}

TEST(TerminalSetup, UnreadableValuesTakeTheDefaults)
{
    // One bad value does not spoil the rest: "lots" and "big" fall back to 5000 and 14, while
    // "bar" and "false" in the same map still take effect.
    const TerminalSettings settings{{QStringLiteral("scrollback"), QStringLiteral("lots")},
                                    {QStringLiteral("fontSize"), QStringLiteral("big")},
                                    {QStringLiteral("cursorStyle"), QStringLiteral("bar")},
                                    {QStringLiteral("cursorBlink"), QStringLiteral("false")}};
    const TerminalConfiguration config = TerminalConfiguration::fromSettings(settings);
    EXPECT_EQ(config.scrollback, 5000);
    EXPECT_EQ(config.cursorShape, TerminalCursorShape::Bar);
    EXPECT_FALSE(config.cursorBlinkFollowsTerminal);
    EXPECT_EQ(TerminalAppearance::fromSettings(settings, false, TerminalViewKind::Ssh).fontSize, 14);
    EXPECT_EQ(terminalScrollbackSetting({{QStringLiteral("scrollback"), QStringLiteral("12000")}}), 12000);
}

TEST(TerminalSetup, EffectiveFontFamily)
{
    // The first non-blank name in the comma list decides: " ,  Fira Code" gives Fira Code, and
    // "Menlo, Courier New" never gets to Courier New. Menlo, Consolas in capitals, monospace and
    // an empty value all end up as DejaVu Sans Mono.
    const struct {
        const char *value;
        const char *family;
    } cases[] = {{"Menlo, Courier New", "DejaVu Sans Mono"}, {" ,  Fira Code", "Fira Code"},
                 {"CONSOLAS", "DejaVu Sans Mono"},           {"Courier New", "Courier New"},
                 {"monospace", "DejaVu Sans Mono"},          {"", "DejaVu Sans Mono"}};
    for (const auto &c : cases)
        EXPECT_EQ(effectiveTerminalFontFamily(QString::fromUtf8(c.value)), QString::fromUtf8(c.family)) << c.value;
}

TEST(TerminalSetup, ThemesDifferAndViewsDifferInSelectionAndPadding)
{
    const auto dark = TerminalAppearance::fromSettings({}, true, TerminalViewKind::Ssh);
    const auto light = TerminalAppearance::fromSettings({}, false, TerminalViewKind::Local);
    EXPECT_EQ(dark.palette[1], QColor::fromRgba(0xFFFF5F6D));
    EXPECT_EQ(light.palette[1], QColor::fromRgba(0xFFDC2626));
    EXPECT_EQ(light.foreground, QColor::fromRgba(0xFF171827));
    // fromRgba takes the alpha first: 0x44 is 68 of 255, about 0.27.
    EXPECT_EQ(dark.selection, QColor::fromRgba(0x446366F1));
    // Compared with a tolerance because a colour stores its alpha in integer steps, so 0.28 need
    // not come back exactly.
    EXPECT_NEAR(light.selection.alphaF(), 0.28, 0.01);
    // The SSH view has half the padding of the local view, which the defaults test puts at 8.
    EXPECT_EQ(dark.padding, 4);
}
