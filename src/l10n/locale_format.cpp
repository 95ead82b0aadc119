#include "l10n/locale_format.h"

#include "l10n/localization_scope.h"

QString localeDecimal(double value, int decimals)
{
    // Sizes read "1024,0 KB", not "1.024,0 KB": the figure stays one short number.
    QLocale locale = LocalizationScope::current().locale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

QString localeDateTime(const QDateTime &time, bool seconds)
{
    const QLocale locale = LocalizationScope::current().locale();
    QString date = locale.dateFormat(QLocale::ShortFormat);
    // Short formats give two-digit years ("dd.MM.yy"); a listing of old files needs four.
    if (!date.contains(QLatin1String("yyyy")))
        date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return locale.toString(time, date + (seconds ? QStringLiteral(" HH:mm:ss") : QStringLiteral(" HH:mm")));
}
