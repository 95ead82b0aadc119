#include "fitted_window.h"

#include <QScreen>
#include <QWidget>

namespace {

// Whether the window's size and a frame around it fit its screen's free area.
bool fitsScreen(const QWidget *window)
{
    const QScreen *shown = window->screen();
    if (!shown)
        return true;
    // A title bar and borders as window managers draw them.
    constexpr int kFrameWidth = 16;
    constexpr int kFrameHeight = 48;
    const QSize available = shown->availableGeometry().size();
    return window->width() + kFrameWidth <= available.width() && window->height() + kFrameHeight <= available.height();
}

} // namespace

void showFitted(QWidget *window)
{
    if (fitsScreen(window))
        window->show();
    else
        window->showMaximized();
}
