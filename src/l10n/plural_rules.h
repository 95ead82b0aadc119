#pragma once

#include <QString>

// The CLDR plural categories of whole numbers.
enum class PluralCategory { Zero, One, Two, Few, Many, Other };

// CLDR category of a whole number in a catalogue language ("de", "ru", ...);
// Other for a language the rules do not know.
PluralCategory pluralCategory(const QString &localeName, qint64 count);

// The form a counted message shows: Zero for exactly 0, One for exactly 1, and the
// language's category for any other count (Russian 21 is One, 22 Few, 25 Many). A
// message without a form of that category shows its other form.
PluralCategory pluralFormFor(const QString &localeName, qint64 count);
