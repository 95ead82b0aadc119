/*
 * Drives a real browser widget against an SSH server whose home folder is also reachable as
 * ordinary files, so the tests prepare and check the remote side with QFile and QFileInfo while
 * the widget reaches it over SFTP. A test first lays out the local folder and remoteHome, then
 * creates the browser, waits until the connection or the listings are there, and acts through
 * coroutine tasks, simulated clicks or both. Finishing a task does not mean that its transfers are
 * finished: those go on in the queue, so results on disk are checked after polling the job states.
 */
#include "config/theme.h"
#include "screenshot.h"
#include "sftp_browser_fixture.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "ui/install_theme.h"
#include "features/sftp/sftp_conflict_dialog.h"
#include "features/sftp/sftp_row_buttons.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

namespace {

// Fills the file with size random bytes, one block of 1 MiB at a time. ASSERT_TRUE leaves this
// helper alone: after a failed open the calling test carries on without the file, with a fatal
// failure recorded.
void writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The block may start uninitialized because fillRange overwrites all of it: 1 << 20 divides
    // evenly by 4, so no trailing bytes are missed.
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    // done advances by a full block even when the last write was shorter. For size 2048, qMin
    // writes 2048 bytes, done becomes 1048576 and the loop ends; 24 MiB takes 24 rounds.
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
    // The channel appears some time after the browser is created, and loadRemote needs it, so this
    // wait has to come first.
    ASSERT_TRUE(waitUntil([&] { return browser->connection() && browser->connection()->channel(); }, kLimitMs));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_FALSE(questions.first().changed);
    ASSERT_TRUE(runTask(browser->loadRemote(remoteHome), kLimitMs));
    // The four entries are "..", big.iso, notes.txt and photos.
    ASSERT_TRUE(waitUntil([&] { return browser->localPane()->entries().size() == 4; }, kLimitMs));

    // A slow upload keeps the queue running while the screen is taken.
    SftpSettings slow = sftpPreferences.settings();
    // At 2 MiB per second the 24 MiB of big.iso need about 12 seconds, long enough for the
    // screenshots of both themes. The limit is saved before the uploads are queued.
    slow.bandwidthLimitBytesPerSecond = 2 * 1024 * 1024;
    sftpPreferences.saveSettings(slow);
    std::unique_ptr<SftpBrowser> slowBrowser;
    for (const SftpFileEntry &entry : browser->localPane()->entries()) {
        if (entry.name == QLatin1String("big.iso") || entry.name == QLatin1String("notes.txt"))
            runTask(browser->transferToRemote(entry), kLimitMs);
    }
    // New jobs go to the front of the list, so last() is the job queued first. Waiting for its
    // first bytes makes sure the pictures show a transfer in progress and not a waiting one. The
    // isEmpty test guards last(), which must not be called on an empty list.
    ASSERT_TRUE(waitUntil([&] { return !browser->queue().jobs().isEmpty() && browser->queue().jobs().last()->transferred > 0; }, kLimitMs));

    // The theme changes under the open browser, so this also exercises restyling of widgets that
    // already exist.
    for (const bool dark : {false, true}) {
        installTheme(dark ? buildDarkTheme() : buildLightTheme());
        processEvents();
        saveScreenshot(browser.get(), dark ? QStringLiteral("sftp-queue-dark") : QStringLiteral("sftp-queue-light"));
        // The clash question of a file that already exists remotely.
        auto answer = askSftpConflict(browser.get(), QStringLiteral("A remote file named \"notes.txt\" already exists."), QStringLiteral("Replace"), false);
        // The condition below both stores the pointer and tests it. findChild also returns hidden
        // dialogs, hence the extra isVisible.
        QDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = browser->findChild<QDialog *>(QStringLiteral("sftpConflictDialog"))) && dialog->isVisible(); }));
        processEvents();
        saveScreenshot(dialog, dark ? QStringLiteral("sftp-conflict-dark") : QStringLiteral("sftp-conflict-light"));
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            EXPECT_TRUE(showsWhole(dialog, button)) << button->text().toStdString();
        // The dialog has to be dismissed before its task is awaited, since the task ends with the
        // answer. Dismissal yields an empty optional, which differs from Skip: that is a policy
        // value of its own.
        dialog->reject();
        EXPECT_FALSE(runTask(std::move(answer)).has_value());
    }

    // An empty job list would satisfy this condition at once; here the wait for transferred bytes
    // above has already shown that there are jobs.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &job : browser->queue().jobs()) {
            if (!sftpStatusEnded(job->status))
                return false;
        }
        return true;
    }, kLimitMs));
    // An ended job may also have failed, so the status is compared separately and the job's
    // message is printed when it differs.
    for (const auto &job : browser->queue().jobs())
        EXPECT_EQ(job->status, SftpTransferStatus::Done) << job->message.value_or(QString()).toStdString();
    EXPECT_EQ(QFileInfo(remoteHome + QStringLiteral("/big.iso")).size(), 24 * 1024 * 1024);
}

// If the pane remembered checked entries by bare name, same.txt in b would come up selected after
// the check in a, and a command would then hit the wrong file. The test therefore covers both
// directions: reloading a keeps the one selected entry, and loading b drops it.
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
    auto *table = browser->remotePane()->findChild<QTreeView *>(QStringLiteral("entryTable"));
    // One row means that same.txt is listed alone, so the index (0, 0) checked below is that file.
    ASSERT_EQ(table->model()->rowCount(), 1);
    table->model()->setData(table->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    ASSERT_EQ(browser->remotePane()->selectedEntries().size(), 1);
    // A reload of the same folder keeps it; another folder starts with none.
    ASSERT_TRUE(runTask(browser->loadRemote(remoteHome + QStringLiteral("/a")), kLimitMs));
    EXPECT_EQ(browser->remotePane()->selectedEntries().size(), 1);
    ASSERT_TRUE(runTask(browser->loadRemote(remoteHome + QStringLiteral("/b")), kLimitMs));
    EXPECT_TRUE(browser->remotePane()->selectedEntries().isEmpty());
}

// The confirmation callback switches the remote pane to "other" before it says yes. A sync that
// looked up the pane's path after the confirmation would delete other/c and upload b into other,
// so both folders have to be fixed before the question is asked.
TEST_F(SftpBrowserTest, MirrorKeepsTheFoldersItStartedWith)
{
    // Local a and b; remote a, c and a folder d: a mirror upload copies b, deletes c and d,
    // in the folder shown when it started even when the user opens another meanwhile.
    QFile(local.filePath(QStringLiteral("a"))).open(QIODevice::WriteOnly);
    writeFile(local.filePath(QStringLiteral("b")), 1000);
    QDir(local.path()).mkdir(QStringLiteral("other"));
    // The folder d has content, so removing it takes a recursive delete.
    QDir(remoteHome).mkpath(QStringLiteral("d/inner"));
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("c")}) {
        QFile file(remoteHome + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // This c is the bait: it has the same name as the file that is to be deleted one level up, and
    // would vanish if the deletion ran in the folder opened later.
    QDir(remoteHome).mkpath(QStringLiteral("other/c"));
    // Made by root here: the server's user must own them to delete them.
    ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdServer::kUser + QLatin1Char(':') + SshdServer::kUser, remoteHome}), 0);
    // Declared ahead of the callbacks because confirmSync captures it by reference. It is still
    // null when the lambda is made and is set by the time a sync can call it.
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
        // The plan is kept so that its contents can be checked once the sync is over.
        previewed = plan;
        // The user moves on while the preview is open.
        co_await browser->loadRemote(remoteHome + QStringLiteral("/other"));
        co_return true;
    };
    browser = std::make_unique<SftpBrowser>(host, deps);
    browser->setCredentials(serverCredentials());
    ASSERT_TRUE(waitUntil([&] { return browser->connection() && browser->connection()->channel(); }, kLimitMs));
    // The local listing must be complete before it is compared: "..", a, b and other.
    ASSERT_TRUE(waitUntil([&] { return browser->localPane()->entries().size() == 4; }, kLimitMs));
    ASSERT_TRUE(runTask(browser->loadRemote(remoteHome), kLimitMs));

    runTask(browser->syncDirectories(true, true), kLimitMs);
    QStringList copied;
    for (const auto &entry : previewed.toCopy)
        copied.append(entry.name);
    // Looks for b instead of comparing the whole list, since the folder "other" exists on both
    // sides and is merged too.
    EXPECT_TRUE(copied.contains(QStringLiteral("b")));
    // The deletions belong to the sync task and are done when it returns, whereas the copy of b
    // may still be running in the queue and is checked after the next wait.
    EXPECT_FALSE(QFileInfo::exists(remoteHome + QStringLiteral("/c")));
    EXPECT_FALSE(QFileInfo::exists(remoteHome + QStringLiteral("/d")));
    // The folder opened meanwhile is untouched.
    EXPECT_TRUE(QFileInfo::exists(remoteHome + QStringLiteral("/other/c")));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &job : browser->queue().jobs()) {
            if (!sftpStatusEnded(job->status))
                return false;
        }
        // Without the isEmpty test an empty queue would count as finished and the size check below
        // could run before any upload.
        return !browser->queue().jobs().isEmpty();
    }, kLimitMs));
    EXPECT_EQ(QFileInfo(remoteHome + QStringLiteral("/b")).size(), 1000);
    EXPECT_FALSE(QFileInfo::exists(remoteHome + QStringLiteral("/other/b")));
}

namespace {

// Returns the first row whose column 0 shows the name. A missing name records a failure without
// stopping the test and gives an invalid index, so callers that go on to use the position check
// isValid.
QModelIndex rowNamed(const QTreeView *table, const QString &name)
{
    const QAbstractItemModel *model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == name)
            return model->index(row, 0);
    }
    ADD_FAILURE() << "no row " << name.toStdString();
    return {};
}

// What the row's buttons say, left to right.
QStringList rowButtons(const SftpPane *pane, const QString &name)
{
    auto *table = pane->findChild<QTreeView *>(QStringLiteral("entryTable"));
    QStringList tips;
    const QModelIndex row = rowNamed(table, name);
    // The buttons are painted by a delegate and are not widgets, so their list is read from column
    // 3 as action numbers. The tooltip depends on the side as well as on the action. For an
    // invalid row the chain ends in an empty list.
    for (const QVariant &action : row.siblingAtColumn(3).data(SftpRowButtonsDelegate::kActionsRole).toList())
        tips.append(sftp_row_buttons::tooltip(SftpRowAction(action.toInt()), pane->side() == SftpPane::Side::Remote));
    return tips;
}

// Clicks the row's button with that tooltip, as a pointer would.
void clickRowButton(const SftpPane *pane, const QString &name, const QString &tip)
{
    auto *table = pane->findChild<QTreeView *>(QStringLiteral("entryTable"));
    const QModelIndex row = rowNamed(table, name);
    ASSERT_TRUE(row.isValid());
    const QStringList tips = rowButtons(pane, name);
    // The position in the tooltip list is also the position on screen, which buttonRect needs
    // along with the count: "Copy to Remote" on l.txt is index 0 of 6.
    const qsizetype index = tips.indexOf(tip);
    ASSERT_GE(index, 0) << tip.toStdString();
    // visualRect answers in viewport coordinates, so the click must go to the viewport and not to
    // the table itself.
    const QRect cell = table->visualRect(row.siblingAtColumn(3));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, sftp_row_buttons::buttonRect(cell, tips.size(), index).center());
}

} // namespace

TEST_F(SftpBrowserTest, RowButtonsActOnTheirOwnRowAndATapSelects)
{
    QDir(remoteHome).mkpath(QStringLiteral("tree/inner"));
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("tree/inner/x")}) {
        QFile file(remoteHome + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("remote");
    }
    // Deleting "tree" further down works on the server as its own user, who must own the tree and
    // what is in it.
    ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdServer::kUser + QLatin1Char(':') + SshdServer::kUser, remoteHome}), 0);
    writeFile(local.filePath(QStringLiteral("l.txt")), 3000);
    QDir(local.path()).mkdir(QStringLiteral("dir"));
    writeFile(local.filePath(QStringLiteral("dir/inner.txt")), 10);
    std::unique_ptr<SftpBrowser> browser = openBrowser();
    ASSERT_TRUE(waitUntil([&] { return browser->localPane()->entries().size() == 3; }, kLimitMs));
    SftpPane *localPane = browser->localPane();
    SftpPane *remotePane = browser->remotePane();

    // The expected sets follow two rules. Folders lack the actions that read content, such as
    // Preview and SHA-256; Download, Permissions and Compare Checksum exist on the remote side
    // alone. The ".." row has no buttons.
    const struct {
        const SftpPane *pane;
        const char *name;
        QStringList buttons;
    } rows[] = {
        {localPane, "..", {}},
        {localPane, "l.txt", {"Copy to Remote", "Rename", "Preview", "SHA-256", "Properties", "Delete"}},
        {localPane, "dir", {"Copy to Remote", "Rename", "Properties", "Delete"}},
        {remotePane, "a.txt", {"Copy to Local", "Download", "Rename", "Permissions", "Preview", "SHA-256", "Compare Checksum", "Properties", "Delete"}},
        {remotePane, "tree", {"Copy to Local", "Rename", "Permissions", "Properties", "Delete"}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(rowButtons(row.pane, QString::fromLatin1(row.name)), row.buttons) << row.name;

    // A tap on the row selects it and a second one deselects it; a button leaves it alone.
    auto *remoteTable = remotePane->findChild<QTreeView *>(QStringLiteral("entryTable"));
    // The rectangle is that of column 0, so a point 80 pixels from its left edge aims at the name
    // and not at a button in column 3.
    const QRect treeRow = remoteTable->visualRect(rowNamed(remoteTable, QStringLiteral("tree")));
    QTest::mouseClick(remoteTable->viewport(), Qt::LeftButton, {}, QPoint(treeRow.left() + 80, treeRow.center().y()));
    ASSERT_EQ(remotePane->selectedEntries().size(), 1);
    EXPECT_EQ(remotePane->selectedEntries().first().name, QStringLiteral("tree"));

    // Delete on the tree's row removes that tree only, after the question.
    clickRowButton(remotePane, QStringLiteral("tree"), QStringLiteral("Delete"));
    // The row button merely opens the question; the deletion starts with the click on its confirm
    // button.
    QDialog *question = waitForDialog(QStringLiteral("confirmDialog"));
    ASSERT_NE(question, nullptr);
    question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(remoteHome + QStringLiteral("/tree")); }, kLimitMs));
    EXPECT_TRUE(QFileInfo::exists(remoteHome + QStringLiteral("/a.txt")));

    // Copy to Remote on a row uploads that entry, whatever else is selected.
    auto *localTable = localPane->findChild<QTreeView *>(QStringLiteral("entryTable"));
    // This rectangle is used again for the later taps, which works because uploading l.txt leaves
    // the local rows where they are.
    const QRect dirRow = localTable->visualRect(rowNamed(localTable, QStringLiteral("dir")));
    QTest::mouseClick(localTable->viewport(), Qt::LeftButton, {}, QPoint(dirRow.left() + 80, dirRow.center().y()));
    ASSERT_EQ(localPane->selectedEntries().size(), 1);
    clickRowButton(localPane, QStringLiteral("l.txt"), QStringLiteral("Copy to Remote"));
    ASSERT_TRUE(waitUntil([&] {
        return browser->queue().jobs().size() == 1 && sftpStatusEnded(browser->queue().jobs().first()->status);
    }, kLimitMs));
    EXPECT_EQ(browser->queue().jobs().first()->name, QStringLiteral("l.txt"));
    EXPECT_EQ(QFileInfo(remoteHome + QStringLiteral("/l.txt")).size(), 3000);
    EXPECT_EQ(localPane->selectedEntries().size(), 1) << "a row's button keeps the selection";
    // Besides checking the toggle, this empties the selection, so the double click below starts
    // from none.
    QTest::mouseClick(localTable->viewport(), Qt::LeftButton, {}, QPoint(dirRow.left() + 80, dirRow.center().y()));
    EXPECT_TRUE(localPane->selectedEntries().isEmpty());

    // A double click opens the folder and selects nothing there, not even the entry that
    // then lies under the pointer.
    const QPoint onDir(dirRow.left() + 80, dirRow.center().y());
    // The three calls give the order in which a pointer delivers a double click: a full click, the
    // second press as a double click, then its release. That last release can arrive when the new
    // folder is already listed, and must not count as a tap on the entry there.
    QTest::mouseClick(localTable->viewport(), Qt::LeftButton, {}, onDir);
    QTest::mouseDClick(localTable->viewport(), Qt::LeftButton, {}, onDir);
    QTest::mouseRelease(localTable->viewport(), Qt::LeftButton, {}, onDir);
    ASSERT_TRUE(waitUntil([&] { return localPane->path() == local.filePath(QStringLiteral("dir")); }));
    // Row 0 is "..", so inner.txt is at row 1. This proves that there is something selectable in
    // the folder; otherwise the empty selection below would say little.
    ASSERT_EQ(localTable->model()->index(1, 0).data().toString(), QStringLiteral("inner.txt"));
    EXPECT_TRUE(localPane->selectedEntries().isEmpty());
}

// The clash question as the person sees it: each answer of the real dialog settles the
// download its own way.
TEST_F(SftpBrowserTest, TheClashDialogsAnswersSettleTheDownload)
{
    // The remote file has 4000 bytes and the local one 10, so the size alone tells which of them
    // ended up under a name.
    QFile remoteFile(remoteHome + QStringLiteral("/data.bin"));
    ASSERT_TRUE(remoteFile.open(QIODevice::WriteOnly));
    remoteFile.write(QByteArray(4000, 'r'));
    remoteFile.close();
    ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdServer::kUser + QLatin1Char(':') + SshdServer::kUser, remoteHome}), 0);
    std::unique_ptr<SftpBrowser> browser = openBrowser();
    // A null destination stands for an answer that queues no job. Rename gives the incoming file a
    // free name, while RenameExisting moves the local file to data.bin.old and downloads to the
    // original name.
    const struct {
        SftpConflictPolicy answer;
        const char *expectedDestination;
    } answers[] = {
        {SftpConflictPolicy::Skip, nullptr},
        {SftpConflictPolicy::Overwrite, "data.bin"},
        {SftpConflictPolicy::Rename, "data (1).bin"},
        {SftpConflictPolicy::RenameExisting, "data.bin"},
    };
    for (const auto &[answer, expectedDestination] : answers) {
        SCOPED_TRACE(int(answer));
        // Each round needs a fresh 10-byte file to clash with: after the Overwrite round data.bin
        // holds the 4000 remote bytes. The 10 bytes found in data.bin.old at the end come from the
        // last round.
        writeFile(local.filePath(QStringLiteral("data.bin")), 10);
        // Jobs pile up over the rounds, so the count is compared with the one before: 0 for Skip
        // and Overwrite, 1 for Rename, 2 for RenameExisting.
        const qsizetype jobsBefore = browser->queue().jobs().size();
        clickRowButton(browser->remotePane(), QStringLiteral("data.bin"), QStringLiteral("Copy to Local"));
        QDialog *dialog = waitForDialog(QStringLiteral("sftpConflictDialog"));
        ASSERT_NE(dialog, nullptr);
        // The dialog's buttons are named after the number of the policy they stand for, so the
        // test does not depend on their labels.
        QPushButton *choice = dialog->findChild<QPushButton *>(QStringLiteral("conflict-%1").arg(int(answer)));
        QTest::mouseClick(choice, Qt::LeftButton);
        if (!expectedDestination) {
            // Gives the task a chance to act on the answer; without it the unchanged count would
            // prove nothing.
            processEvents();
            EXPECT_EQ(browser->queue().jobs().size(), jobsBefore);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return browser->queue().jobs().size() == jobsBefore + 1; }, kLimitMs));
        // The newest job is at the front, so first() is the one this round added.
        EXPECT_EQ(browser->queue().jobs().first()->destination, local.filePath(QString::fromLatin1(expectedDestination)));
        ASSERT_TRUE(waitUntil([&] { return sftpStatusEnded(browser->queue().jobs().first()->status); }, kLimitMs));
        EXPECT_EQ(QFileInfo(local.filePath(QString::fromLatin1(expectedDestination))).size(), 4000);
    }
    // The file moved aside keeps its bytes.
    EXPECT_EQ(QFileInfo(local.filePath(QStringLiteral("data.bin.old"))).size(), 10);
}
