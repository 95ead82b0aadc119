#include "ui/line_icons.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// How many pixels are mostly the colour, and how many are drawn at all.
std::pair<int, int> inkOf(const QImage &image, const QColor &color)
{
    int matching = 0, drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 128)
                continue;
            ++drawn;
            if (std::abs(pixel.red() - color.red()) < 40 && std::abs(pixel.green() - color.green()) < 40
                && std::abs(pixel.blue() - color.blue()) < 40)
                ++matching;
        }
    return {matching, drawn};
}

} // namespace

// The icon is drawn when a size is asked for: at that size times the pixel ratio (sharp on a
// high-density screen, not a small drawing scaled up), in its colour, and greyed when disabled.
TEST(LineIcons, EachSizeAndRatioIsDrawnSharpInTheColourAndDisabledIsGreyed)
{
    const QColor red(0xE0, 0x20, 0x20);
    const QIcon icon = lineIcon(LineIcon::Close, red, 18);
    struct Case {
        int size;
        qreal ratio;
    };
    for (const Case &c : {Case{18, 1.0}, Case{18, 2.0}, Case{32, 1.0}, Case{14, 1.5}}) {
        const QPixmap drawn = icon.pixmap(QSize(c.size, c.size), c.ratio);
        const QString name = QStringLiteral("%1 px at %2").arg(c.size).arg(c.ratio);
        EXPECT_EQ(drawn.size(), QSize(c.size, c.size) * c.ratio) << qPrintable(name);
        EXPECT_DOUBLE_EQ(drawn.devicePixelRatio(), c.ratio) << qPrintable(name);
        const auto [matching, inked] = inkOf(drawn.toImage(), red);
        EXPECT_GT(inked, c.size * c.ratio) << qPrintable(name) << ": the cross is drawn";
        EXPECT_GT(matching, inked / 2) << qPrintable(name) << ": in the colour asked for";
    }
    const auto [matching, inked] = inkOf(icon.pixmap(QSize(18, 18), 1.0, QIcon::Disabled).toImage(), red);
    EXPECT_GT(inked, 0);
    EXPECT_LT(matching, inked / 2) << "a disabled icon is not drawn in its full colour";
}
