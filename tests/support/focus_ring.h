#pragma once

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>

inline double luminance(const QColor &color)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

inline double contrast(const QColor &a, const QColor &b)
{
    const double x = luminance(a);
    const double y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Pixels of the control that Tab changed and that stand out from the window's background
// 3:1, the contrast WCAG asks of a focus indicator.
inline int visibleRingPixels(const QImage &before, const QImage &after, const QColor &background)
{
    int count = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QColor now = after.pixelColor(x, y);
            if (now != before.pixelColor(x, y) && contrast(now, background) >= 3.0)
                ++count;
        }
    return count;
}
