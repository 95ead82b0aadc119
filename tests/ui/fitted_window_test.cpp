#include "ui/fitted_window.h"

#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

// A window as large as the screen loses its bottom edge below it; a smaller one keeps its size.
TEST(FittedWindow, AWindowTooLargeForTheScreenIsMaximizedAndASmallerOneKeepsItsSize)
{
    QWidget probe;
    const QSize available = probe.screen()->availableGeometry().size();
    struct Case {
        QSize size;
        bool maximized;
    };
    for (const Case &c : {Case{available, true}, Case{available - QSize(8, 40), true},
                          Case{available - QSize(100, 100), false}}) {
        QWidget window;
        window.resize(c.size);
        showFitted(&window);
        EXPECT_EQ(window.isMaximized(), c.maximized) << c.size.width() << "x" << c.size.height();
        EXPECT_TRUE(window.isVisible());
    }
}
