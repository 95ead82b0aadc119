#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// Real database servers for the connection tests, started from the Debian packages in
// temporary folders on free 127.0.0.1 ports, each as a process of its own (as the
// "postgres" system user when the tests run as root, since PostgreSQL refuses root):
// PostgreSQL 15, MariaDB 10.11 and Redis 7 (a password, and a TLS port whose certificate
// is signed by a throwaway CA in caFile(), valid for 127.0.0.1). Every server stops on
// destruction. A server that cannot start throws std::runtime_error naming the cause.
class DatabaseServers {
public:
    static const QString kUser;     // every server's user, with password() ("tarvex")
    static const QString kDatabase; // made on PostgreSQL and MariaDB ("tarvex_test")

    DatabaseServers();
    ~DatabaseServers();
    DatabaseServers(const DatabaseServers &) = delete;
    DatabaseServers &operator=(const DatabaseServers &) = delete;

    QString password() const { return QStringLiteral("s3cret:@/("); }
    int pgPort() const { return _pgPort; }
    int mariadbPort() const { return _mariadbPort; }
    int redisPort() const { return _redisPort; }
    int redisTlsPort() const { return _redisTlsPort; }
    QString caFile() const { return _dir.filePath(QStringLiteral("ca.pem")); }
    QString path(const QString &name) const { return _dir.filePath(name); }

    // One shared set for a test program, started on first use.
    static DatabaseServers &shared();

private:
    void startPostgres();
    void prepareMariadb();
    void startMariadb();
    void startRedis();
    void makeCertificates();

    QTemporaryDir _dir;
    QProcess _postgres;
    QProcess _mariadb;
    QProcess _redis;
    int _pgPort = 0;
    int _mariadbPort = 0;
    int _redisPort = 0;
    int _redisTlsPort = 0;
};
