/*
 * Runs a tarvex-cloud server as a child process and reaches it two ways: through its printed
 * output and through its local-admin HTTP routes. start() has to succeed first, because it makes
 * the secret that admin() sends and reads the address that apiUrl() and origin() build on. Printed
 * text enters through drain(), which adds it to one growing buffer; the port search, the mailed
 * code search and output() all read that buffer.
 */
#include "cloud_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUuid>
#include <stdexcept>

CloudProcess::CloudProcess()
{
    _process.setProcessChannelMode(QProcess::MergedChannels);
}

CloudProcess::~CloudProcess()
{
    stop();
}

void CloudProcess::start(const QStringList &extraArguments)
{
    const QString binary = qEnvironmentVariable("TARVEX_CLOUD_BIN", QStringLiteral(TARVEX_CLOUD_BIN_PATH));
    if (!_dataDir.isValid())
        throw std::runtime_error("cannot create a data folder for tarvex-cloud");
    _adminSecret = QUuid::createUuid().toString(QUuid::Id128);
    _output.clear(); // a restart prints its own port

    // Port 0 leaves the choice to the system, so the real port is known only from the line the
    // server prints.
    _process.start(binary, QStringList{QStringLiteral("--data"), _dataDir.path(), QStringLiteral("--port"),
                                       QStringLiteral("0"), QStringLiteral("--local-admin-secret"), _adminSecret}
                               + extraArguments);
    if (!_process.waitForStarted(kWaitMs))
        throw std::runtime_error("tarvex-cloud did not start");
    // The group ends before /api, which apiUrl() adds back; on port 4321 the origin ends in :4321.
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)/api"));
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        drain();
        const auto match = listening.match(_output);
        if (match.hasMatch()) {
            _origin = match.captured(1);
            return;
        }
        if (_process.state() == QProcess::NotRunning)
            break;
        // Waits in short slices, so that an exited server or the deadline is noticed soon.
        _process.waitForReadyRead(100);
    }
    throw std::runtime_error(("tarvex-cloud did not come up: " + _output).toStdString());
}

void CloudProcess::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

void CloudProcess::drain()
{
    _output += QString::fromUtf8(_process.readAll());
}

QString CloudProcess::output()
{
    drain();
    return _output;
}

QString CloudProcess::waitForMailedCode(const QString &email, const QString &kind, int timeoutMs)
{
    // Both texts are escaped, so a dot or plus in an address matches only itself; multiline mode
    // ties ^ and $ to single lines.
    const QRegularExpression mail(QStringLiteral("^email to %1: %2 (\\d{6})$")
                                      .arg(QRegularExpression::escape(email), QRegularExpression::escape(kind)),
                                  QRegularExpression::MultilineOption);
    QString code;
    const auto mailed = [&] {
        drain();
        // Keeps the last match in the whole output, so a code printed before this call also ends
        // the wait.
        for (auto it = mail.globalMatch(_output); it.hasNext();)
            code = it.next().captured(1);
        return !code.isEmpty();
    };
    if (waitUntil(mailed, timeoutMs))
        return code;
    throw std::runtime_error(("no " + kind + " mailed to " + email).toStdString());
}

QJsonObject CloudProcess::admin(const QString &path, const QJsonObject &body, const QByteArray &verb)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(apiUrl() + QStringLiteral("/local-admin") + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Local-Admin-Secret", _adminSecret.toUtf8());
    QNetworkReply *reply = network.sendCustomRequest(request, verb, QJsonDocument(body).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    const QByteArray answer = reply->readAll();
    // HTTP error statuses count as reply errors too, so a refusal throws with the server's answer
    // in the message.
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error(("local-admin " + path + " failed: " + QString::fromUtf8(answer)).toStdString());
    return QJsonDocument::fromJson(answer).object();
}
