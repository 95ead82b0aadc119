#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

enum class VaultIcon { Shield, Key, Lock, Terminal, Info, Laptop, Tablet, Monitor, Phone };

// Stroked icons of the vault screens, drawn on a 24x24 grid scaled into the rectangle.
void paintVaultIcon(QPainter &painter, VaultIcon icon, const QRectF &rect, const QColor &color);
// The same as a pixmap of size x size logical pixels, sharp at the given device pixel ratio.
QPixmap vaultIconPixmap(VaultIcon icon, const QColor &color, int size, qreal devicePixelRatio = 2.0);
// The icon in white on a rounded tile of the accent colour.
QPixmap vaultBadgePixmap(VaultIcon icon, const QColor &accent, int size, qreal devicePixelRatio = 2.0);
