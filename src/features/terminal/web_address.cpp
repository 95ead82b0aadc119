/*
 * Turns typed text into a fully encoded web address, or into nothing.
 */
#include "features/terminal/web_address.h"

#include <QUrl>

std::optional<QString> webAddressFrom(const QString &typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}
