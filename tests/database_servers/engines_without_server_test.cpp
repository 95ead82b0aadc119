// SQL Server and Oracle, whose servers Debian does not ship: what the library does up to the
// login.
#include "database_test.h"

#include <QElapsedTimer>
#include <QTcpServer>

namespace {

ConnectValue unencrypted(int port)
{
    ConnectValue value;
    value.target = NetworkTarget{QStringLiteral("127.0.0.1"), port};
    value.user = QStringLiteral("sa");
    value.password = QStringLiteral("pw");
    value.parameters = {{QStringLiteral("encrypt"), QStringLiteral("false")}};
    return value;
}

TEST(EnginesWithoutServer, SqlServerRefusedAndSilentPorts)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int closedPort = probe.serverPort();
    probe.close();
    EXPECT_NE(failureOf(ConnectionWrapper::open(unencrypted(closedPort), DatabaseType::mssql, nullptr)),
              QStringLiteral("no failure"));

    // A port that takes the connection and never answers: the login gives up on its own.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    QElapsedTimer timer;
    timer.start();
    EXPECT_NE(failureOf(ConnectionWrapper::open(unencrypted(silent.serverPort()), DatabaseType::mssql, nullptr)),
              QStringLiteral("no failure"));
    EXPECT_LT(timer.elapsed(), 30000);

    // Encryption nobody can verify is refused before any connection.
    ConnectValue encrypted = unencrypted(closedPort);
    encrypted.parameters.clear();
    EXPECT_TRUE(failureOf(ConnectionWrapper::open(encrypted, DatabaseType::mssql, nullptr)).contains(QStringLiteral("certificate")));
}

TEST(EnginesWithoutServer, OracleIsNotInThisBuild)
{
    EXPECT_EQ(failureOf(ConnectionWrapper::open(unencrypted(1521), DatabaseType::oracle, nullptr)),
              QStringLiteral("Oracle is not available in this build."));
}

} // namespace
