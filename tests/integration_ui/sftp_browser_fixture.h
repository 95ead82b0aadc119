#pragma once

#include "memory_preference_store.h"
#include "features/sftp/sftp_connection.h"
#include "ssh/sftp_channel.h"
#include "sshd_server.h"
#include "test_loop.h"
#include "features/sftp/sftp_browser.h"
#include "features/sftp/sftp_pane.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

inline constexpr int kLimitMs = 90000;

// The pane's listed entry of that name (a default entry when there is none).
inline SftpFileEntry entryNamed(const SftpPane *pane, const QString &name)
{
    for (const SftpFileEntry &entry : pane->entries()) {
        if (entry.name == name)
            return entry;
    }
    ADD_FAILURE() << "no entry " << name.toStdString();
    return {};
}

// The first visible top-level dialog of that class and name, once there is one.
template<typename Dialog = QDialog>
Dialog *waitForDialog(const QString &name)
{
    Dialog *found = nullptr;
    waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<Dialog *>(widget);
            if (dialog && dialog->objectName() == name && dialog->isVisible()) {
                found = dialog;
                return true;
            }
        }
        return false;
    });
    return found;
}

// The browser against a real OpenSSH server, as the test user; the local side is a
// temporary HOME.
class SftpBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<SshdServer>();
        remoteHome = QStringLiteral("/home/%1/ui-%2").arg(SshdServer::kUser).arg(QRandomGenerator::global()->generate());
        // Made here as root, then handed to the server's user.
        QDir().mkpath(remoteHome);
        const passwd *user = ::getpwnam(SshdServer::kUser.toUtf8().constData());
        ASSERT_NE(user, nullptr);
        ASSERT_EQ(::chown(remoteHome.toUtf8().constData(), user->pw_uid, user->pw_gid), 0);
        qputenv("HOME", local.path().toUtf8());
    }

    void TearDown() override { QDir(remoteHome).removeRecursively(); }

    SshCredentials serverCredentials() const
    {
        SshCredentials credentials;
        credentials.host = QStringLiteral("127.0.0.1");
        credentials.port = server->port();
        credentials.username = SshdServer::kUser;
        credentials.password = server->password();
        return credentials;
    }

    SftpBrowserHost testHost() const
    {
        SftpBrowserHost host;
        host.id = QStringLiteral("42");
        host.label = QStringLiteral("build-box");
        host.remoteOs = QStringLiteral("Debian");
        return host;
    }

    std::unique_ptr<SftpBrowser> makeBrowser(SftpBrowserDependencies deps = {}, std::optional<SftpBrowserHost> host = std::nullopt)
    {
        deps.preferences = &sftpPreferences;
        if (!deps.askHostKey)
            deps.askHostKey = [this](SftpHostKeyQuestion question) -> QCoro::Task<bool> {
                questions.append(question);
                co_return true;
            };
        auto browser = std::make_unique<SftpBrowser>(host.value_or(testHost()), deps);
        browser->resize(1200, 720);
        browser->show();
        browser->setCredentials(serverCredentials());
        return browser;
    }

    // A browser connected and showing the test's remote folder.
    std::unique_ptr<SftpBrowser> openBrowser(SftpBrowserDependencies deps = {}, std::optional<SftpBrowserHost> host = std::nullopt)
    {
        std::unique_ptr<SftpBrowser> browser = makeBrowser(std::move(deps), host);
        // The starting folder first, as a person sees it, so its listing cannot land after ours.
        EXPECT_TRUE(waitUntil([&] { return browser->connection() && browser->connection()->channel() && !browser->remotePane()->path().isEmpty(); }, kLimitMs));
        EXPECT_TRUE(runTask(browser->loadRemote(remoteHome), kLimitMs));
        return browser;
    }

    std::unique_ptr<SshdServer> server;
    QString remoteHome;
    QTemporaryDir local;
    MemoryPreferenceStore store;
    SftpPreferences sftpPreferences{store};
    QList<SftpHostKeyQuestion> questions;
};
