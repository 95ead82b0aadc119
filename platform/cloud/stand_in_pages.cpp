#include "stand_in_pages.h"

#include <QTextStream>

QString standInPage(const QString &title, const QString &heading, const QString &text, const QString &extraHtml)
{
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title><style>"
                          "body{font-family:sans-serif;background:#111827;color:#e5e7eb;display:flex;"
                          "justify-content:center;padding-top:10vh}"
                          ".card{background:#1f2937;border-radius:12px;padding:32px;max-width:420px}"
                          "a.button,button{display:inline-block;margin:12px 8px 0 0;padding:8px 16px;border-radius:6px;"
                          "background:#2563eb;color:#fff;text-decoration:none;border:0;font-size:14px}"
                          "input{display:block;width:100%;margin:6px 0;padding:6px}"
                          "</style></head><body><div class=\"card\"><h2>%2</h2><p>%3</p>%4</div></body></html>")
        .arg(title.toHtmlEscaped(), heading.toHtmlEscaped(), text.toHtmlEscaped(), extraHtml);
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
    for (const auto &[key, value] : items)
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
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
