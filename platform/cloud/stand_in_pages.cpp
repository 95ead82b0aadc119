#include "stand_in_pages.h"

#include <QTextStream>

QString standInPage(const QString &title, const QString &heading, const QString &text, const QString &extraHtml)
{
    // One arg() call fills all five places in a single pass, so a "%1" inside a title stays as
    // typed. extraHtml goes in unescaped: pass finished markup, such as pageButton's.
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title><style>%2</style>"
                          "</head><body><div class=\"card\"><h2>%3</h2><p>%4</p>%5</div></body></html>")
        .arg(title.toHtmlEscaped(), pageStyle(), heading.toHtmlEscaped(), text.toHtmlEscaped(), extraHtml);
}

QString pageButton(const QUrl &target, const QString &label)
{
    return QStringLiteral("<a class=\"button\" href=\"%1\">%2</a>")
        .arg(QString::fromUtf8(target.toEncoded()).toHtmlEscaped(), label.toHtmlEscaped());
}

bool isLoopbackCallback(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("http")
        && (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost")) && url.port() > 0
        && url.path() == QLatin1String("/callback") && url.userInfo().isEmpty() && !url.hasFragment();
}

QUrl callbackWith(const QUrl &callback, const QList<std::pair<QString, QString>> &items)
{
    QUrl url = callback;
    QUrlQuery query(url);
    // Values are encoded first, so "a&b" goes in as "a%26b" and stays one item.
    for (const auto &[key, value] : items)
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
}

QUrlQuery formFields(const QByteArray &encoded)
{
    // Swapped before parsing, as QUrlQuery leaves "+" alone; a typed plus arrives as "%2B" and
    // survives.
    return QUrlQuery(QString::fromUtf8(QByteArray(encoded).replace('+', "%20")));
}

QHttpServerResponse respondWithPage(const QString &title, const std::function<QHttpServerResponse()> &handler)
{
    try {
        return handler();
    } catch (const HttpError &error) {
        return htmlReply(standInPage(title, QStringLiteral("Request refused"), error.message()), error.status());
    } catch (const std::exception &error) {
        QTextStream(stderr) << "tarvex-cloud: internal error: " << error.what() << Qt::endl;
        return htmlReply(standInPage(title, QStringLiteral("Something went wrong"), QStringLiteral("Internal error.")),
                         HttpStatus::InternalServerError);
    }
}
