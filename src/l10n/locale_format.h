#pragma once

#include <QDateTime>
#include <QString>

// Numbers and times as the user's language writes them (the current catalogue's locale):
// "200,0" and "19.12.2026 08:00" in German, "200.0" and "12/19/2026 08:00" in English.
// Without group separators.
QString localeDecimal(double value, int decimals);
// The locale's short date with the whole year, then the 24-hour time (with its seconds when asked).
QString localeDateTime(const QDateTime &time, bool seconds = false);
