#include "config/theme.h"
#include "memory_preference_store.h"
#include "screenshot.h"
#include "services/sftp/sftp_connection.h"
#include "services/sftp/sftp_transfer_queue.h"
#include "ssh/sftp_channel.h"
#include "sshd_server.h"
#include "test_loop.h"
#include "widgets/common/install_theme.h"
#include "widgets/panels/sftp_browser/sftp_browser.h"
#include "widgets/panels/sftp_browser/sftp_conflict_dialog.h"
#include "widgets/panels/sftp_browser/sftp_pane.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kLimitMs = 90000;

void writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    for (qint64 done = 0; done < size; done += block.size())
        file.write(block.constData(), qMin<qint64>(block.size(), size - done));
}

} // namespace

// The browser against a real OpenSSH server, as the test user.
class SftpBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<SshdServer>();
        remoteHome = QStringLiteral("/home/%1/ui-%2").arg(SshdServer::kUser).arg(QRandomGenerator::global()->generate());
        // The server's user makes its own folder through the browser's own session later;
        // here the folder is made ahead (root may).
        QDir().mkpath(remoteHome);
        const passwd *user = ::getpwnam(SshdServer::kUser.toUtf8().constData());
        ASSERT_NE(user, nullptr);
        ASSERT_EQ(::chown(remoteHome.toUtf8().constData(), user->pw_uid, user->pw_gid), 0);
        qputenv("HOME", local.path().toUtf8());
    }

    void TearDown() override { QDir(remoteHome).removeRecursively(); }

    std::unique_ptr<SftpBrowser> makeBrowser()
    {
        SftpBrowserHost host;
        host.id = QStringLiteral("42");
        host.label = QStringLiteral("build-box");
        host.remoteOs = QStringLiteral("Debian");
        SftpBrowserDependencies deps;
        deps.preferences = &sftpPreferences;
        deps.askHostKey = [this](SftpHostKeyQuestion question) -> QCoro::Task<bool> {
            questions.append(question);
            co_return true;
        };
        auto browser = std::make_unique<SftpBrowser>(host, deps);
        browser->resize(1200, 720);
        browser->show();
        SshCredentials credentials;
        credentials.host = QStringLiteral("127.0.0.1");
        credentials.port = server->port();
        credentials.username = SshdServer::kUser;
        credentials.password = server->password();
        browser->setCredentials(credentials);
        return browser;
    }

    std::unique_ptr<SshdServer> server;
    QString remoteHome;
    QTemporaryDir local;
    MemoryPreferenceStore store;
    SftpPreferences sftpPreferences{store};
    QList<SftpHostKeyQuestion> questions;
};

TEST_F(SftpBrowserTest, RunningQueueAndConflictDialogInBothThemes)
{
    writeFile(local.filePath(QStringLiteral("big.iso")), 24 * 1024 * 1024);
    writeFile(local.filePath(QStringLiteral("notes.txt")), 2048);
    QDir(local.path()).mkdir(QStringLiteral("photos"));
    std::unique_ptr<SftpBrowser> browser = makeBrowser();
    ASSERT_TRUE(waitUntil([&] { return browser->connection() && browser->connection()->channel(); }, kLimitMs));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_FALSE(questions.first().changed);
    ASSERT_TRUE(runTask(browser->loadRemote(remoteHome), kLimitMs));
    ASSERT_TRUE(waitUntil([&] { return browser->localPane()->entries().size() == 4; }, kLimitMs));

    // A slow upload keeps the queue running while the screen is taken.
    SftpSettings slow = sftpPreferences.settings();
    slow.bandwidthLimitBytesPerSecond = 2 * 1024 * 1024;
    sftpPreferences.saveSettings(slow);
    std::unique_ptr<SftpBrowser> slowBrowser;
    for (const SftpFileEntry &entry : browser->localPane()->entries()) {
        if (entry.name == QLatin1String("big.iso") || entry.name == QLatin1String("notes.txt"))
            runTask(browser->transferToRemote(entry), kLimitMs);
    }
    ASSERT_TRUE(waitUntil([&] { return !browser->queue().jobs().isEmpty() && browser->queue().jobs().last()->transferred > 0; }, kLimitMs));

    for (const bool dark : {false, true}) {
        installTheme(dark ? buildDarkTheme() : buildLightTheme());
        processEvents();
        saveScreenshot(browser.get(), dark ? QStringLiteral("sftp-queue-dark") : QStringLiteral("sftp-queue-light"));
        // The clash question of a file that already exists remotely.
        auto answer = askSftpConflict(browser.get(), QStringLiteral("A remote file named \"notes.txt\" already exists."), QStringLiteral("Replace"), false);
        QDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = browser->findChild<QDialog *>(QStringLiteral("sftpConflictDialog"))) && dialog->isVisible(); }));
        processEvents();
        saveScreenshot(dialog, dark ? QStringLiteral("sftp-conflict-dark") : QStringLiteral("sftp-conflict-light"));
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            EXPECT_TRUE(showsWhole(dialog, button)) << button->text().toStdString();
        dialog->reject();
        EXPECT_FALSE(runTask(std::move(answer)).has_value());
    }

    ASSERT_TRUE(waitUntil([&] {
        for (const auto &job : browser->queue().jobs()) {
            if (!sftpStatusEnded(job->status))
                return false;
        }
        return true;
    }, kLimitMs));
    for (const auto &job : browser->queue().jobs())
        EXPECT_EQ(job->status, SftpTransferStatus::Done) << job->message.value_or(QString()).toStdString();
    EXPECT_EQ(QFileInfo(remoteHome + QStringLiteral("/big.iso")).size(), 24 * 1024 * 1024);
}

TEST_F(SftpBrowserTest, SelectionIsClearedWhenTheFolderChanges)
{
    // Same-named files in two folders: a selection made in one never acts in the other.
    QDir(remoteHome).mkpath(QStringLiteral("a"));
    QDir(remoteHome).mkpath(QStringLiteral("b"));
    for (const QString &folder : {QStringLiteral("a"), QStringLiteral("b")}) {
        QFile file(remoteHome + QLatin1Char('/') + folder + QStringLiteral("/same.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    std::unique_ptr<SftpBrowser> browser = makeBrowser();
    ASSERT_TRUE(waitUntil([&] { return browser->connection() && browser->connection()->channel(); }, kLimitMs));
    ASSERT_TRUE(runTask(browser->loadRemote(remoteHome + QStringLiteral("/a")), kLimitMs));
    auto *table = browser->remotePane()->findChild<QTreeWidget *>(QStringLiteral("entryTable"));
    ASSERT_EQ(table->topLevelItemCount(), 1);
    table->topLevelItem(0)->setCheckState(0, Qt::Checked);
    ASSERT_EQ(browser->remotePane()->selectedEntries().size(), 1);
    // A reload of the same folder keeps it; another folder starts with none.
    ASSERT_TRUE(runTask(browser->loadRemote(remoteHome + QStringLiteral("/a")), kLimitMs));
    EXPECT_EQ(browser->remotePane()->selectedEntries().size(), 1);
    ASSERT_TRUE(runTask(browser->loadRemote(remoteHome + QStringLiteral("/b")), kLimitMs));
    EXPECT_TRUE(browser->remotePane()->selectedEntries().isEmpty());
}
