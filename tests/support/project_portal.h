/*
 * Fetches a signed-in page address through the ApiService, loads the page, and posts its form back
 * over HTTP. open() leaves the origin and the form token behind for post(), so a direct post()
 * needs an open() first; invite() and accept() make that call themselves. Every request blocks in
 * a nested event loop until its reply finishes.
 */
#pragma once

#include "cloud/api_service.h"
#include "test_loop.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

// The local cloud's "activated" stand-in page, used as a person would in the browser:
// the owner invites an address to a project there, the invited account accepts there.
class ProjectPortal {
public:
    explicit ProjectPortal(ApiService &api) : _api(api) {}

    // The page's HTML, opened through the app's web sign-in token; keeps its form token.
    QByteArray open()
    {
        const QUrl url(runTask(_api.post(QStringLiteral("/auth/web-settings-token"),
                                         QJsonObject{{"target", "activated"}}))
                           .value("url")
                           .toString());
        _origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery);
        QNetworkAccessManager network;
        const Reply reply = send(network.get(QNetworkRequest(url)));
        // The searched text is 25 characters long, so a match at 100 puts the token at 125; a
        // closing quote at 157 gives 157 - 100 - 25 = 32 characters. A page without the field
        // leaves the token empty.
        const qsizetype at = reply.body.indexOf("name=\"form_token\" value=\"");
        _token = at < 0 ? QByteArray() : reply.body.mid(at + 25, reply.body.indexOf('"', at + 25) - at - 25);
        return reply.body;
    }

    // Each returns the status of the page's answer.
    int invite(qint64 projectId, const QString &email)
    {
        open();
        return post({{"action", "invite"}, {"project_id", QString::number(projectId)}, {"email", email}});
    }
    int accept(qint64 memberId)
    {
        open();
        return post({{"action", "accept"}, {"member_id", QString::number(memberId)}});
    }

    int post(const QList<std::pair<QString, QString>> &fields)
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("form_token"), QString::fromLatin1(_token));
        // Values are escaped beforehand because QUrlQuery leaves a plus sign alone, and form
        // decoding would read it as a space: "a+b" travels as "a%2Bb".
        for (const auto &[key, value] : fields)
            form.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        QNetworkRequest request(_origin.resolved(QUrl(QStringLiteral("/web/activated"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkAccessManager network;
        const Reply reply = send(network.post(request, form.query(QUrl::FullyEncoded).toUtf8()));
        lastPage = reply.body;
        return reply.status;
    }

    QByteArray lastPage;

private:
    struct Reply {
        int status = 0;
        QByteArray body;
    };

    static Reply send(QNetworkReply *reply)
    {
        // A reply that has already finished would not emit the signal again, so the loop runs only
        // for a pending one.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        reply->deleteLater();
        // deleteLater() waits for the event loop, so the reply is still readable here. The status
        // is 0 when no HTTP answer came.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

    ApiService &_api;
    QUrl _origin;
    QByteArray _token;
};
