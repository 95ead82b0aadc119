/*
 * Sorts a count into a plural category in two layers: pluralFormFor settles exactly 0 and 1 alike
 * for all languages and hands other counts to the rules in pluralCategory.
 */
#include "l10n/plural_rules.h"

PluralCategory pluralCategory(const QString &localeName, qint64 count)
{
    // Whole numbers only: the operands i = n and v = 0 of the CLDR rules.
    const quint64 n = count < 0 ? 0 - quint64(count) : quint64(count);
    if (localeName == QLatin1String("ru")) {
        // The remainder by 100 keeps 11 out: 21 is One, while 11 falls through to Many.
        if (n % 10 == 1 && n % 100 != 11)
            return PluralCategory::One;
        if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14))
            return PluralCategory::Few;
        return PluralCategory::Many;
    }
    if (localeName == QLatin1String("fr")) {
        if (n <= 1)
            return PluralCategory::One;
        return n % 1000000 == 0 ? PluralCategory::Many : PluralCategory::Other;
    }
    if (localeName == QLatin1String("es")) {
        if (n == 1)
            return PluralCategory::One;
        // Zero also divides evenly by 1000000, so it is excluded to stay Other.
        return n != 0 && n % 1000000 == 0 ? PluralCategory::Many : PluralCategory::Other;
    }
    if (localeName == QLatin1String("de") || localeName == QLatin1String("en") || localeName == QLatin1String("tr")
        || localeName == QLatin1String("uz"))
        return n == 1 ? PluralCategory::One : PluralCategory::Other;
    return PluralCategory::Other;
}

PluralCategory pluralFormFor(const QString &localeName, qint64 count)
{
    // Tested first, because the language rules would make 0 Many in Russian and One in French.
    if (count == 0)
        return PluralCategory::Zero;
    if (count == 1)
        return PluralCategory::One;
    return pluralCategory(localeName, count);
}
