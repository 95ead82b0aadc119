#pragma once

#include <QByteArray>
#include <QString>

// The monitor agent's install scripts: what the file store serves, and the checksums the
// API gives the app. They are separate services on the hosted cloud, so the file store
// can be made to serve other bytes (local admin's "/monitor-agent"): the app must then
// refuse what it downloaded.
class MonitorAgentFiles {
public:
    static constexpr const char *kVersion = "1.0.0";

    MonitorAgentFiles();

    // The bytes served for "agent.sh" or "agent.ps1"; null for any other name.
    QByteArray served(const QString &name) const;
    void replaceServed(const QString &name, const QByteArray &bytes);
    // Hex SHA-256 of the built scripts.
    QString shSha256() const { return _shSha256; }
    QString ps1Sha256() const { return _ps1Sha256; }

private:
    QByteArray _sh;
    QByteArray _ps1;
    QString _shSha256;
    QString _ps1Sha256;
};
