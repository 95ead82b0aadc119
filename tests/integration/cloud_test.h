#pragma once

#include "cloud_process.h"
#include "cloud/api_exception.h"
#include "cloud/api_service.h"
#include "test_loop.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

// Tests against a real tarvex-cloud, talking to it with the app's REST client.
inline const QString kPassword = QStringLiteral("correct horse 42");

// An event socket as the app opens it, collecting what the cloud pushes.
class EventSocket {
public:
    EventSocket()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        QObject::connect(&socket, &QWebSocket::connected, [this] { _connected = true; });
    }

    // Opens with a fresh one-time ticket; true once connected.
    bool open(ApiService &api, const QString &origin, const QString &deviceId)
    {
        return openWithTicket(runTask(api.websocketToken()), origin, deviceId);
    }

    // True once the upgrade went through, even when the cloud closes the socket right after
    // (as it does on a refused ticket): a wait for the connected state could miss it.
    bool openWithTicket(const QString &ticket, const QString &origin, const QString &deviceId)
    {
        QUrl url(QString(origin).replace("http://", "ws://") + "/");
        url.setQuery(QUrlQuery{{"token", ticket}, {"deviceId", deviceId}});
        _connected = false;
        socket.open(url);
        return waitUntil([this] { return _connected; });
    }

    // The first message of the type, waiting for it.
    std::optional<QJsonObject> next(const QString &type)
    {
        std::optional<QJsonObject> found;
        waitUntil([&] {
            for (const QJsonObject &message : std::as_const(messages)) {
                if (message.value("type").toString() == type) {
                    found = message;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    bool waitClosed() { return waitUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }); }

    QWebSocket socket;
    QList<QJsonObject> messages;

private:
    bool _connected = false;
};

// Registers at `cloud` through the mailed code and leaves the API signed in; returns the sign-in reply.
inline QJsonObject signUpAt(CloudProcess &cloud, ApiService &api, const QString &email,
                            const QString &deviceId = QStringLiteral("device-1"))
{
    runTask(api.post(QStringLiteral("/auth/register/request-code"),
                     QJsonObject{{"name", "Ada"}, {"email", email}, {"password", kPassword}}));
    const QString code = cloud.waitForMailedCode(email, QStringLiteral("registration code"));
    const QJsonObject reply = runTask(api.post(QStringLiteral("/auth/register"),
                                               QJsonObject{{"name", "Ada"},
                                                           {"email", email},
                                                           {"password", kPassword},
                                                           {"verificationCode", code},
                                                           {"deviceId", deviceId},
                                                           {"platform", "linux"}}));
    api.setToken(reply.value("token").toString());
    return reply;
}

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override { cloud.start(); }

    // Registers through the mailed code and leaves the API signed in; returns the sign-in reply.
    QJsonObject signUp(ApiService &api, const QString &email, const QString &deviceId = QStringLiteral("device-1"))
    {
        return signUpAt(cloud, api, email, deviceId);
    }

    // The status of a refused request, or 0 when it succeeded.
    template <typename T>
    static qint64 refusal(QCoro::Task<T> task, QString *message = nullptr)
    {
        try {
            runTask(std::move(task));
        } catch (const ApiException &error) {
            if (message)
                *message = error.message();
            return error.statusCode();
        }
        return 0;
    }

    // Every file of the data folder (database, WAL, key) read as raw bytes.
    QByteArray storedBytes()
    {
        QByteArray bytes;
        for (QDirIterator it(cloud.dataDir(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }

    struct RawReply {
        int status = 0;
        QByteArray location;
        QByteArray body;
    };

    // A plain GET that does not follow redirects, as a browser's first hop.
    static RawReply rawGet(const QUrl &url)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = network.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Location"),
                reply->readAll()};
    }

    // Sends bytes as they stand on a new connection; the cloud's first answer, whole (by its
    // Content-Length) or up to the close.
    QByteArray rawExchange(const QByteArray &bytes, int timeoutMs = kWaitMs)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(QUrl(cloud.origin()).port()));
        if (!socket.waitForConnected(timeoutMs))
            return {};
        socket.write(bytes);
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        const auto complete = [&answer] {
            const qsizetype end = answer.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            const qsizetype at = answer.toLower().indexOf("content-length:");
            const qsizetype length = at < 0 || at > end ? 0 : answer.mid(at + 15, answer.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            return answer.size() >= end + 4 + length;
        };
        while (!complete() && socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs) {
            socket.waitForReadyRead(100);
            answer += socket.readAll();
        }
        return answer + socket.readAll();
    }

    // The status of a raw answer's first line, or 0.
    static int statusOf(const QByteArray &answer)
    {
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
    }

    CloudProcess cloud;
};

