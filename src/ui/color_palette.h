#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// A colour text "#RRGGBB" (opaque) or "#AARRGGBB"; every "#" is ignored. Other
// lengths are read as they are (a three-digit text gives a transparent colour).
// Throws FormatError when the text is not hexadecimal.
QColor hexToColor(const QString &text);
// The same for painting: a text that does not read gives the fallback instead of
// throwing (colours written by other clients of the account can be anything).
QColor hexToColorOr(const QString &text, const QColor &fallback);
QColor hexToColorOr(const QString &text);

// The colours offered for hosts, groups and profiles, stored in exactly this form.
const QStringList &colorPalette();
