#pragma once

#include "ssh/sftp_channel.h"
#include "ssh_test.h"

#include <QRandomGenerator>

// Tests of SFTP against the real server as the test user, each in a scratch folder of its
// own in the user's home ("<prefix>-<random>") that goes with the test.
class SftpTest : public SshTest {
protected:
    explicit SftpTest(QString prefix) : _prefix(std::move(prefix)) {}

    void SetUp() override
    {
        SshTest::SetUp();
        connect(client, options());
        sftp = runTask(client.openSftp(), kSshTaskLimitMs);
        folder = QStringLiteral("/home/%1/%2-%3").arg(SshdServer::kUser, _prefix).arg(QRandomGenerator::global()->generate());
        runTask(sftp->makeDirectory(folder), kSshTaskLimitMs);
    }

    void TearDown() override { runTask(client.exec(QStringLiteral("rm -rf '%1'").arg(folder)), kSshTaskLimitMs); }

    SshClient client;
    SftpChannel *sftp = nullptr;
    QString folder;

private:
    QString _prefix;
};
