/*
 * Checks how color texts become QColor values, what malformed ones do, and that the palette's own
 * texts can be read.
 */
#include "ui/color_palette.h"

#include "core/errors.h"

#include <gtest/gtest.h>

TEST(HexToColor, ReadsSixAndEightDigitTexts)
{
    EXPECT_EQ(hexToColor("#6366f1"), QColor(0x63, 0x66, 0xf1));
    EXPECT_EQ(hexToColor("6366f1"), hexToColor("#6366f1"));
    EXPECT_EQ(hexToColor("#6366f1").alpha(), 255);
    // With eight digits the alpha comes first: 80 is alpha, then 11 red, 22 green and 33 blue.
    const QColor half = hexToColor("#80112233");
    EXPECT_EQ(half.alpha(), 0x80);
    EXPECT_EQ(half.red(), 0x11);
    EXPECT_EQ(half.blue(), 0x33);
    EXPECT_EQ(hexToColor("#abc").alpha(), 0); // short form is not expanded
}

TEST(HexToColor, MalformedTextsThrowOrFallBack)
{
    // "-12345" has six characters, so a length check alone would let it through.
    for (const QString bad : {"", "#", "red", "#12345g", "0x123456", "-12345", " #6366f1"}) {
        EXPECT_THROW(hexToColor(bad), FormatError) << bad.toStdString();
        // Without a second argument the fallback is #6366f1, which is also the palette's first
        // entry.
        EXPECT_EQ(hexToColorOr(bad), QColor("#6366f1")) << bad.toStdString();
        EXPECT_EQ(hexToColorOr(bad, Qt::gray), QColor(Qt::gray));
    }
    EXPECT_EQ(hexToColorOr("#ef4444"), QColor("#ef4444"));
}

TEST(ColorPalette, EightStoredTextsThatAllRead)
{
    ASSERT_EQ(colorPalette().size(), 8);
    EXPECT_EQ(colorPalette().front(), "#6366f1");
    for (const QString &color : colorPalette())
        EXPECT_NO_THROW(hexToColor(color));
}
