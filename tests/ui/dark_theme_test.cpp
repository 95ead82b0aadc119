/*
 * Installs the dark theme for the whole application and measures how light a scroll bar and a
 * tooltip come out when drawn. Both checks read pixel lightness, from 0 for black to 255 for
 * white, out of a grab of the widget. The theme outlives the widgets, so the test ends by clearing
 * the style sheet and putting the style's standard palette back.
 */
#include "config/theme.h"
#include "ui/install_theme.h"

#include "test_loop.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// The lightest pixel of the widget as drawn.
int lightest(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, image.pixelColor(x, y).lightness());
    return most;
}

} // namespace

TEST(DarkTheme, ScrollBarsAndTooltipsAreDrawnDark)
{
    installTheme(buildDarkTheme());
    QScrollArea area;
    auto *tall = new QLabel(QStringLiteral("text"));
    // At 2000 px in a 200 px area the label overflows, so the vertical bar has something to
    // scroll.
    tall->setMinimumSize(100, 2000);
    area.setWidget(tall);
    area.resize(200, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    EXPECT_LT(lightest(area.verticalScrollBar()), 130);

    QToolTip::showText(area.mapToGlobal(QPoint(20, 20)), QStringLiteral("a tip"), &area);
    QWidget *tip = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible())
                tip = widget;
        return tip != nullptr;
    }));
    const QImage drawn = tip->grab().toImage();
    EXPECT_LT(drawn.pixelColor(2, drawn.height() / 2).lightness(), 80) << "the tip's background";
    QToolTip::hideText();

    qApp->setStyleSheet(QString());
    QApplication::setPalette(QApplication::style()->standardPalette());
}
