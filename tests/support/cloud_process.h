#pragma once

#include "test_loop.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real tarvex-cloud (TARVEX_CLOUD_BIN) on a free port of 127.0.0.1 with a fresh data
// folder, for tests that talk to the cloud over HTTP and WebSocket. Stopped on destruction.
class CloudProcess {
public:
    CloudProcess();
    ~CloudProcess();
    CloudProcess(const CloudProcess &) = delete;
    CloudProcess &operator=(const CloudProcess &) = delete;

    // Starts the server and waits for its "listening" line; throws std::runtime_error on failure.
    void start(const QStringList &extraArguments = {});
    void stop();

    // "http://127.0.0.1:<port>/api", the address the app's REST client takes.
    QString apiUrl() const { return _origin + QStringLiteral("/api"); }
    // "http://127.0.0.1:<port>": the stand-in sign-in pages live here.
    QString origin() const { return _origin; }
    QString dataDir() const { return _dataDir.path(); }
    qint64 processId() const { return _process.processId(); }

    // The newest code mailed to the address whose text starts with `kind` ("registration code",
    // "password reset code"); waits for it. Throws when none comes in time.
    QString waitForMailedCode(const QString &email, const QString &kind, int timeoutMs = kWaitMs);

    // A local-admin call ("/events", "/revoke-device", "/two-factor", "/maintenance-notice",
    // "/sso-domains"); throws std::runtime_error on a refusal.
    QJsonObject admin(const QString &path, const QJsonObject &body, const QByteArray &verb = "POST");

    // Everything the server printed so far.
    QString output();

private:
    void drain();

    QTemporaryDir _dataDir;
    QProcess _process;
    QString _origin;
    QString _adminSecret;
    QString _output;
};
