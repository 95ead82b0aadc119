#pragma once

#include "cloud_process.h"
#include "services/api_exception.h"
#include "services/api_service.h"
#include "test_loop.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

// Tests against a real tarvex-cloud, talking to it with the app's REST client.
inline const QString kPassword = QStringLiteral("correct horse 42");

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override { cloud.start(); }

    // Registers through the mailed code and leaves the API signed in; returns the sign-in reply.
    QJsonObject signUp(ApiService &api, const QString &email, const QString &deviceId = QStringLiteral("device-1"))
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

    CloudProcess cloud;
};

