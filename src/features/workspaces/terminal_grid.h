#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

// How the terminal grid of the hosts view tiles its tabs into an area.
struct TerminalGridLayout {
    int columns = 0;
    int rows = 0;
    QList<QRect> cells; // one per tab, in tab order; empty when nothing fits

    static constexpr int kPadding = 10;
    static constexpr int kSpacing = 10;

    // columnSetting: "auto", "1" to "4" (anything else is "auto"). The setting caps the
    // automatic count (3 from 1500 usable pixels, 2 from 820, else 1), never raises it.
    static TerminalGridLayout compute(int tabCount, QSize area, const QString &columnSetting);
};
