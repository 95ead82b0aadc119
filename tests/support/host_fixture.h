#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <stdexcept>

// The private test host of host_fixture/with_host.sh, seen from a test the wrapper runs:
// OpenSSH with PAM on 127.0.0.1:22 and two accounts. Register a test executable with
// `tarvex_add_tests(... LAUNCHER ${TARVEX_WITH_HOST})` so each test gets a fresh host.
struct HostAccount {
    QString name;
    QString password;
};

class TestHost {
public:
    static constexpr int kSshPort = 22;

    // Throws std::runtime_error naming the cause outside the wrapper.
    TestHost()
        : _dir(qEnvironmentVariable("TARVEX_HOST_DIR"))
    {
        if (_dir.isEmpty() || !QFile::exists(path(QStringLiteral("sshd.pid"))))
            throw std::runtime_error("no test host: run this test under tests/support/host_fixture/with_host.sh");
    }

    // sudo asks this account for its password.
    HostAccount owner() const { return account(QStringLiteral("owner")); }
    // sudo runs anything for this account without a password.
    HostAccount nopasswd() const { return account(QStringLiteral("nopasswd")); }
    // A file of the host's private folder ("sshd.log", "host_ed25519.pub", ...).
    QString path(const QString &name) const { return QDir(_dir).filePath(name); }
    QString sshdLog() const { return read(QStringLiteral("sshd.log")); }

private:
    HostAccount account(const QString &role) const
    {
        return {QStringLiteral("tarvex-") + role, read(role + QStringLiteral(".password"))};
    }
    QString read(const QString &name) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the test host has no " + name.toStdString());
        return QString::fromUtf8(file.readAll());
    }

    QString _dir;
};
