#pragma once

#include <QString>

// The CLDR plural categories of whole numbers.
enum class PluralCategory { Zero, One, Two, Few, Many, Other };

// CLDR category of a whole number in a catalogue language ("de", "ru", ...);
// Other for a language the rules do not know.
PluralCategory pluralCategory(const QString &localeName, qint64 count);

// The text of a counted message: exactly 0 gives zero and exactly 1 gives one; any
// other count gives one only where the language puts it in that category (Russian
// 21, 31, ...) and other for every other category.
QString pluralForm(const QString &localeName, qint64 count, const QString &zero, const QString &one,
                   const QString &other);
