#include "config/theme.h"
#include "screenshot.h"
#include "sftp_browser_fixture.h"
#include "services/sftp/sftp_transfer_queue.h"
#include "widgets/common/install_theme.h"
#include "widgets/panels/sftp_browser/sftp_conflict_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

namespace {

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

TEST_F(SftpBrowserTest, MirrorKeepsTheFoldersItStartedWith)
{
    // Local a and b; remote a, c and a folder d: a mirror upload copies b, deletes c and d,
    // in the folder shown when it started even when the user opens another meanwhile.
    QFile(local.filePath(QStringLiteral("a"))).open(QIODevice::WriteOnly);
    writeFile(local.filePath(QStringLiteral("b")), 1000);
    QDir(local.path()).mkdir(QStringLiteral("other"));
    QDir(remoteHome).mkpath(QStringLiteral("d/inner"));
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("c")}) {
        QFile file(remoteHome + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir(remoteHome).mkpath(QStringLiteral("other/c"));
    // Made by root here: the server's user must own them to delete them.
    ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdServer::kUser + QLatin1Char(':') + SshdServer::kUser, remoteHome}), 0);
    std::unique_ptr<SftpBrowser> browser;
    SftpSyncPlan previewed;
    SftpBrowserHost host;
    host.id = QStringLiteral("42");
    host.label = QStringLiteral("build-box");
    SftpBrowserDependencies deps;
    deps.preferences = &sftpPreferences;
    deps.askHostKey = [](SftpHostKeyQuestion) -> QCoro::Task<bool> { co_return true; };
    // The local folder "other" merges into the remote one.
    deps.askConflict = [](QString, QString, bool) -> QCoro::Task<std::optional<SftpConflictChoice>> {
        co_return SftpConflictChoice{SftpConflictPolicy::Overwrite, false};
    };
    deps.confirmSync = [&](bool, SftpSyncPlan plan, bool) -> QCoro::Task<bool> {
        previewed = plan;
        // The user moves on while the preview is open.
        co_await browser->loadRemote(remoteHome + QStringLiteral("/other"));
        co_return true;
    };
    browser = std::make_unique<SftpBrowser>(host, deps);
    browser->setCredentials(serverCredentials());
    ASSERT_TRUE(waitUntil([&] { return browser->connection() && browser->connection()->channel(); }, kLimitMs));
    ASSERT_TRUE(waitUntil([&] { return browser->localPane()->entries().size() == 4; }, kLimitMs));
    ASSERT_TRUE(runTask(browser->loadRemote(remoteHome), kLimitMs));

    runTask(browser->syncDirectories(true, true), kLimitMs);
    QStringList copied;
    for (const auto &entry : previewed.toCopy)
        copied.append(entry.name);
    EXPECT_TRUE(copied.contains(QStringLiteral("b")));
    EXPECT_FALSE(QFileInfo::exists(remoteHome + QStringLiteral("/c")));
    EXPECT_FALSE(QFileInfo::exists(remoteHome + QStringLiteral("/d")));
    // The folder opened meanwhile is untouched.
    EXPECT_TRUE(QFileInfo::exists(remoteHome + QStringLiteral("/other/c")));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &job : browser->queue().jobs()) {
            if (!sftpStatusEnded(job->status))
                return false;
        }
        return !browser->queue().jobs().isEmpty();
    }, kLimitMs));
    EXPECT_EQ(QFileInfo(remoteHome + QStringLiteral("/b")).size(), 1000);
    EXPECT_FALSE(QFileInfo::exists(remoteHome + QStringLiteral("/other/b")));
}
