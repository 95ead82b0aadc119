/*
 * Runs the browser's file commands (mode changes, properties, new files, batch rename, editing,
 * checksums, folder size, search, bookmarks and keys) through their real dialogs and checks the
 * outcome on the server's disk. The pattern is to start a command as a task, find its dialog by
 * object name, fill it in and confirm, and then wait for the task. Remote files are written
 * directly, handed to the server's user, and then listed by opening the browser, in that order.
 * Dialogs left open by one step have to be closed before the next step looks for one of the same
 * name.
 */
#include "config/theme.h"
#include "l10n/localization_scope.h"
#include "screenshot.h"
#include "shown_texts.h"
#include "sftp_browser_fixture.h"
#include "ui/install_theme.h"
#include "features/sftp/sftp_folder_size_dialog.h"
#include "features/sftp/sftp_view_dialogs.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>
#include <sys/stat.h>

namespace {

// Writes straight to the server's folder on disk, without SFTP. The file belongs to the user
// running the test until handOver() is called.
void writeRemote(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker for a file that cannot be opened keeps a missing file apart from an empty one in a
// comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns the whole st_mode, file type bits included, and 0 if the path cannot be examined. lstat
// looks at a link itself instead of its target.
quint32 modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(path.toUtf8().constData(), &info) == 0 ? info.st_mode : 0;
}

// Answers the one-line question that the task opened, and waits for the task.
void answer(QCoro::Task<> task, const QString &text)
{
    // The task has already started when it is passed in, since QCoro tasks run up to their first
    // suspension without being awaited. It is awaited last, because it cannot end before the
    // dialog is answered.
    QDialog *dialog = waitForDialog(QStringLiteral("sftpInputDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit *>(QStringLiteral("inputField"))->setText(text);
    dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    runTask(std::move(task), kLimitMs);
}

// Returns the window title, a line break and the dialog's text, or a marker if no dialog comes up.
// Closing the dialog here keeps a later search for the same object name from finding this one.
QString contentShown()
{
    auto *dialog = waitForDialog<SftpContentDialog>(QStringLiteral("sftpContentDialog"));
    if (!dialog)
        return QStringLiteral("<no content dialog>");
    const QString text = dialog->windowTitle() + QLatin1Char('\n') + dialog->text();
    dialog->close();
    processEvents();
    return text;
}

} // namespace

// Call handOver() after the last writeRemote() and before a command changes anything: it changes
// the owner of all that is in remoteHome at that moment, and files written later are not covered.
class SftpOperationsTest : public SftpBrowserTest {
protected:
    // The remote files are made by root here and handed to the server's user.
    void handOver() { ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdServer::kUser + QLatin1Char(':') + SshdServer::kUser, remoteHome}), 0); }
    QString remote(const QString &name) const { return remoteHome + QLatin1Char('/') + name; }
};

TEST_F(SftpOperationsTest, PermissionsOwnerPropertiesAndNewFilesNeverOverwriteUnasked)
{
    writeRemote(remote(QStringLiteral("run.sh")), "#!/bin/sh\n");
    // The file starts at mode 0644, so the modes checked below can come from the commands alone.
    QFile::setPermissions(remote(QStringLiteral("run.sh")), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // The link target is the relative text "run.sh", six characters long, which is the size that
    // the properties report for the link.
    QFile::link(QStringLiteral("run.sh"), remote(QStringLiteral("link")));
    handOver();
    std::unique_ptr<SftpBrowser> browser = openBrowser();
    SftpPane *pane = browser->remotePane();

    // Four digits set the set-user-id bit too.
    answer(browser->changeMode(entryNamed(pane, QStringLiteral("run.sh"))), QStringLiteral("4755"));
    // 0104755 is the regular file type 0100000, plus 04000 for set-user-id, plus 0755.
    EXPECT_EQ(modeOf(remote(QStringLiteral("run.sh"))), 0104755u);
    // A bad answer stays in the dialog with the reason under the field, which the next
    // edit clears; nothing changes on the server until a good one is confirmed.
    {
        // Lists the folder again so that the entry handed to the dialog has the new mode, which
        // the note must show as 4755.
        ASSERT_TRUE(runTask(browser->loadRemote(remoteHome), kLimitMs));
        QCoro::Task<> changing = browser->changeMode(entryNamed(pane, QStringLiteral("run.sh")));
        QDialog *dialog = waitForDialog(QStringLiteral("sftpInputDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->findChild<QLabel *>(QStringLiteral("inputNote"))->text().contains(QStringLiteral("4755")));
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("inputField"));
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("fieldError"));
        // "75" has two digits, "8" is not an octal digit, and "07778" is five characters long and
        // ends in an 8.
        for (const QString &bad : {QStringLiteral("75"), QStringLiteral("8"), QStringLiteral("07778")}) {
            field->setText(bad);
            dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
            processEvents();
            EXPECT_TRUE(dialog->isVisible()) << bad.toStdString();
            EXPECT_EQ(error->text(), l10n().invalidMode()) << bad.toStdString();
            EXPECT_EQ(modeOf(remote(QStringLiteral("run.sh"))), 0104755u) << bad.toStdString();
        }
        // A real key press on the last bad value turns 07778 into 0777. The error must go on that
        // edit alone, before anything is confirmed again.
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_TRUE(error->text().isEmpty());
        field->setText(QStringLiteral("0750"));
        dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        runTask(std::move(changing), kLimitMs);
        // The leading 0 in 0750 also clears the set-user-id bit that 4755 had set.
        EXPECT_EQ(modeOf(remote(QStringLiteral("run.sh"))), 0100750u);
    }

    // The link's own properties, as a symbolic link.
    ASSERT_TRUE(runTask(browser->loadRemote(remoteHome), kLimitMs));
    auto properties = browser->showProperties(false, entryNamed(pane, QStringLiteral("link")));
    const QString shown = contentShown();
    runTask(std::move(properties), kLimitMs);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("link Properties\nPath: ") + remote(QStringLiteral("link")))) << shown.toStdString();
    // 120777 is the symbolic link type 0120000 plus 0777. Had the link been followed, type, size
    // and mode would be those of run.sh.
    EXPECT_TRUE(shown.contains(QStringLiteral("\nType: Symlink\nSize: 6 B\nMode: 120777\n"))) << shown.toStdString();
    {
        // In German the title, every label, the kind and the time read German.
        const LanguageSwitch german(QLocale(QLocale::German));
        auto again = browser->showProperties(false, entryNamed(pane, QStringLiteral("link")));
        const QString shownGerman = contentShown();
        runTask(std::move(again), kLimitMs);
        EXPECT_TRUE(shownGerman.startsWith(QStringLiteral("Eigenschaften von link\nPfad: ") + remote(QStringLiteral("link"))))
            << shownGerman.toStdString();
        EXPECT_TRUE(shownGerman.contains(QStringLiteral("\nTyp: Symbolischer Link\nGröße: 6 B\nModus: 120777\n"))) << shownGerman.toStdString();
        // The time is that of the test run, so its shape alone is matched. The $ requires it to be
        // the last line of the text.
        static const QRegularExpression germanTime(QStringLiteral("\nGeändert: \\d{2}\\.\\d{2}\\.\\d{4} \\d{2}:\\d{2}:\\d{2}$"));
        EXPECT_TRUE(shownGerman.contains(germanTime)) << shownGerman.toStdString();
    }

    // A new text file over an existing one asks first; cancelled, the old text stays.
    auto created = browser->createTextFile();
    QDialog *upload = waitForDialog(QStringLiteral("sftpUploadDialog"));
    ASSERT_NE(upload, nullptr);
    upload->findChild<QLineEdit *>(QStringLiteral("fileNameField"))->setText(QStringLiteral("run.sh"));
    upload->findChild<QPlainTextEdit *>(QStringLiteral("contentField"))->setPlainText(QStringLiteral("replaced"));
    upload->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    // This second question comes up because run.sh already exists in the folder.
    QDialog *confirm = waitForDialog(QStringLiteral("confirmDialog"));
    ASSERT_NE(confirm, nullptr);
    confirm->reject();
    runTask(std::move(created), kLimitMs);
    EXPECT_EQ(readFile(remote(QStringLiteral("run.sh"))), QByteArray("#!/bin/sh\n"));

    // notes.txt does not exist yet, so no question follows and the task can be awaited right after
    // the confirm click.
    created = browser->createTextFile();
    upload = waitForDialog(QStringLiteral("sftpUploadDialog"));
    upload->findChild<QLineEdit *>(QStringLiteral("fileNameField"))->setText(QStringLiteral("notes.txt"));
    upload->findChild<QPlainTextEdit *>(QStringLiteral("contentField"))->setPlainText(QStringLiteral("first line\nsecond"));
    upload->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    runTask(std::move(created), kLimitMs);
    // The text arrives byte for byte, with no line end added after "second".
    EXPECT_EQ(readFile(remote(QStringLiteral("notes.txt"))), QByteArray("first line\nsecond"));
}

// The three items cover a folder, a name that starts with a dot and a name with two dots, which
// are the cases where splitting a name from its extension can go wrong.
TEST_F(SftpOperationsTest, BatchRenameRefusesCollisionsBeforeAnythingRuns)
{
    QDir(remoteHome).mkdir(QStringLiteral("photos"));
    writeRemote(remote(QStringLiteral(".bashrc")), "x");
    writeRemote(remote(QStringLiteral("report.tar.gz")), "y");
    handOver();
    // .bashrc is a hidden file, so it must be made visible before the browser lists the folder, or
    // just two items could be selected.
    SftpSettings hidden = sftpPreferences.settings();
    hidden.showHiddenFiles = true;
    sftpPreferences.saveSettings(hidden);
    std::unique_ptr<SftpBrowser> browser = openBrowser();
    // ".." takes no check.
    auto *table = browser->remotePane()->findChild<QTreeView *>(QStringLiteral("entryTable"));
    for (int row = 0; row < table->model()->rowCount(); ++row)
        table->model()->setData(table->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    ASSERT_EQ(browser->remotePane()->selectedEntries().size(), 3);
    // "{name}" alone keeps names; a fixed name would give three items one name.
    answer(browser->batchRename(false), QStringLiteral("same{ext}"));
    // None of the three may have moved: a batch with a collision is refused as a whole, not
    // stopped halfway at the first clash.
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("photos"))));
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral(".bashrc"))));
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("report.tar.gz"))));

    // The refusal left the selection in place, so the same three items are renamed now. {n} counts
    // from 1 with two digits in the order of the list, and {name}{ext} together give back the full
    // old name, as in backup-03-report.tar.gz.
    answer(browser->batchRename(false), QStringLiteral("backup-{n}-{name}{ext}"));
    for (const QString &name : {QStringLiteral("backup-01-photos"), QStringLiteral("backup-02-.bashrc"), QStringLiteral("backup-03-report.tar.gz")})
        EXPECT_TRUE(QFileInfo::exists(remote(name))) << name.toStdString();
    // The selected entries are gone under their old names, so nothing may stay selected.
    EXPECT_TRUE(browser->remotePane()->selectedEntries().isEmpty());
}

TEST_F(SftpOperationsTest, TheEditorSavesWholeTextAndRefusesWhatWouldChangeUneditedBytes)
{
    writeRemote(remote(QStringLiteral("crlf.ini")), "a=1\r\nb=2\r\n");
    // The byte e9 followed by a line end is not valid UTF-8, which makes this the undecodable text
    // file of the test.
    writeRemote(remote(QStringLiteral("latin.txt")), "caf\xe9\n");
    // The length is passed because the text contains zero bytes; without it the array would end
    // after "ELF".
    writeRemote(remote(QStringLiteral("blob.bin")), QByteArray("ELF\0\0\1", 6));
    // One byte more than 1 MiB, to land just past the editor's limit.
    writeRemote(remote(QStringLiteral("big.log")), QByteArray(1024 * 1024 + 1, 'x'));
    handOver();
    std::unique_ptr<SftpBrowser> browser = openBrowser();
    SftpPane *pane = browser->remotePane();

    // Windows line ends go back as they came, with the added line.
    auto edit = browser->editRemoteFile(entryNamed(pane, QStringLiteral("crlf.ini")));
    QDialog *editor = waitForDialog(QStringLiteral("sftpEditorDialog"));
    ASSERT_NE(editor, nullptr);
    auto *field = editor->findChild<QPlainTextEdit *>(QStringLiteral("editorField"));
    // The editor works with plain line feeds, so the file's CRLF ends have to be remembered
    // elsewhere and put back on saving.
    EXPECT_EQ(field->toPlainText(), QStringLiteral("a=1\nb=2\n"));
    field->moveCursor(QTextCursor::End);
    field->insertPlainText(QStringLiteral("c=3\n"));
    editor->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    runTask(std::move(edit), kLimitMs);
    // Even the line typed with a bare line feed is stored with CRLF, in keeping with the rest of
    // the file.
    EXPECT_EQ(readFile(remote(QStringLiteral("crlf.ini"))), QByteArray("a=1\r\nb=2\r\nc=3\r\n"));

    // Latin-1 opens with replacement characters, and is not saved.
    edit = browser->editRemoteFile(entryNamed(pane, QStringLiteral("latin.txt")));
    editor = waitForDialog(QStringLiteral("sftpEditorDialog"));
    ASSERT_NE(editor, nullptr);
    editor->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    runTask(std::move(edit), kLimitMs);
    // Saving the shown text would have turned the single byte e9 into the three UTF-8 bytes of the
    // replacement character, so the confirm must leave the file as it was.
    EXPECT_EQ(readFile(remote(QStringLiteral("latin.txt"))), QByteArray("caf\xe9\n"));

    // Binary and oversized files never reach the editor.
    for (const QString &name : {QStringLiteral("blob.bin"), QStringLiteral("big.log")}) {
        // The command is run to its end first, so an editor would have appeared by now. Visibility
        // is tested, not absence, because the closed editors from above may still exist as
        // children.
        runTask(browser->editRemoteFile(entryNamed(pane, name)), kLimitMs);
        for (const QDialog *dialog : browser->findChildren<QDialog *>(QStringLiteral("sftpEditorDialog")))
            EXPECT_FALSE(dialog->isVisible()) << name.toStdString();
    }
    // The preview reads 1 MiB at most and says what it shows.
    auto preview = browser->previewFile(false, entryNamed(pane, QStringLiteral("blob.bin")));
    // Unlike the editor, the preview does not hold up its task: the task ends while the dialog is
    // open, so it can be awaited before the dialog is looked up.
    runTask(std::move(preview), kLimitMs);
    QDialog *shown = waitForDialog(QStringLiteral("sftpPreviewDialog"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->findChild<QLabel *>(QStringLiteral("previewKind"))->text(), QStringLiteral("Binary"));
    shown->close();
}

TEST_F(SftpOperationsTest, ChecksumsFolderSizeSearchAndBookmarksInBothThemes)
{
    const QByteArray bytes = QByteArray(70000, 'q');
    writeRemote(remote(QStringLiteral("same.dat")), bytes);
    QDir(remoteHome).mkpath(QStringLiteral("tree/sub/.git"));
    writeRemote(remote(QStringLiteral("tree/ten")), "0123456789");
    writeRemote(remote(QStringLiteral("tree/sub/a.log")), "abcde");
    writeRemote(remote(QStringLiteral("tree/sub/.git/x")), "skipped");
    handOver();
    {
        // The local copy has the same name and bytes, because the comparison is given the remote
        // entry alone and finds its partner by name.
        QFile here(local.filePath(QStringLiteral("same.dat")));
        ASSERT_TRUE(here.open(QIODevice::WriteOnly));
        here.write(bytes);
    }
    std::unique_ptr<SftpBrowser> browser = openBrowser();
    ASSERT_TRUE(waitUntil([&] { return !browser->localPane()->entries().isEmpty(); }, kLimitMs));
    SftpPane *pane = browser->remotePane();

    for (const bool dark : {false, true}) {
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        installTheme(dark ? buildDarkTheme() : buildLightTheme());
        processEvents();

        auto compare = browser->compareChecksum(entryNamed(pane, QStringLiteral("same.dat")));
        // The task ends once the result is shown, so the dialog is still open for the checks
        // below.
        runTask(std::move(compare), kLimitMs);
        auto *content = waitForDialog<SftpContentDialog>(QStringLiteral("sftpContentDialog"));
        ASSERT_NE(content, nullptr);
        EXPECT_TRUE(content->text().endsWith(QStringLiteral("\n\nMATCH"))) << content->text().toStdString();
        saveScreenshot(content, QStringLiteral("sftp-checksum-") + theme);
        // Closed and processed here so that the second round, in the dark theme, finds its own
        // dialog and not this one.
        content->close();
        processEvents();

        auto size = browser->folderSize(false, entryNamed(pane, QStringLiteral("tree")));
        auto *progress = waitForDialog<SftpFolderSizeDialog>(QStringLiteral("sftpFolderSizeDialog"));
        ASSERT_NE(progress, nullptr);
        runTask(std::move(size), kLimitMs);
        ASSERT_TRUE(waitUntil([&] { return progress->finished(); }));
        // "ten" has 10 bytes and a.log 5, hence 2 items and 15 B. The 7 bytes in .git are left
        // out, and the folders themselves are not counted.
        EXPECT_EQ(progress->countText(), QStringLiteral("2 items · 15 B"));
        processEvents();
        saveScreenshot(progress, QStringLiteral("sftp-folder-size-") + theme);
        progress->close();

        auto search = browser->searchRemote();
        QDialog *input = waitForDialog(QStringLiteral("sftpInputDialog"));
        ASSERT_NE(input, nullptr);
        // The spaces and capitals are deliberate: the search must trim the term and ignore case to
        // find a.log.
        input->findChild<QLineEdit *>(QStringLiteral("inputField"))->setText(QStringLiteral(" LOG "));
        saveScreenshot(input, QStringLiteral("sftp-input-") + theme);
        input->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        runTask(std::move(search), kLimitMs);
        // The title keeps the term as typed, which explains the two spaces after the colon: one
        // belongs to the title and one to the input.
        EXPECT_EQ(contentShown(), QStringLiteral("Remote Search:  LOG \n") + remote(QStringLiteral("tree/sub/a.log")));
    }

    // A bookmark is kept for this host, and opens its folder again.
    browser->toggleBookmark(false, remoteHome + QStringLiteral("/tree"));
    // Bookmarks are stored per host id, and "42" is the id of the host this browser was opened
    // for.
    EXPECT_EQ(sftpPreferences.remoteBookmarks(QStringLiteral("42")), QStringList{remoteHome + QStringLiteral("/tree")});
    auto bookmarks = browser->showBookmarks(false);
    QDialog *list = waitForDialog(QStringLiteral("sftpBookmarksDialog"));
    ASSERT_NE(list, nullptr);
    // The loop above ended with the dark theme, which is still installed here.
    saveScreenshot(list, QStringLiteral("sftp-bookmarks-dark"));
    list->findChild<QPushButton *>(QStringLiteral("bookmark"))->click();
    runTask(std::move(bookmarks), kLimitMs);
    // The pane may reach the folder after the bookmark task has ended, so its path is polled.
    ASSERT_TRUE(waitUntil([&] { return pane->path() == remoteHome + QStringLiteral("/tree"); }, kLimitMs));
}

// With one entry checked in each pane, a key could mean either side. The local entry has to win,
// and the remote one must stay untouched.
TEST_F(SftpOperationsTest, KeysActOnTheLocalSelectionFirst)
{
    writeRemote(remote(QStringLiteral("r.txt")), "r");
    handOver();
    QFile(local.filePath(QStringLiteral("l.txt"))).open(QIODevice::WriteOnly);
    std::unique_ptr<SftpBrowser> browser = openBrowser();
    // The two entries are ".." and l.txt.
    ASSERT_TRUE(waitUntil([&] { return browser->localPane()->entries().size() == 2; }, kLimitMs));
    for (SftpPane *pane : {browser->localPane(), browser->remotePane()}) {
        auto *table = pane->findChild<QTreeView *>(QStringLiteral("entryTable"));
        // All rows are offered a check, but ".." does not take it, which leaves one selected entry
        // per pane.
        for (int row = 0; row < table->model()->rowCount(); ++row)
            table->model()->setData(table->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    // F2 renames the one local entry; Delete asks about the local selection only.
    browser->setFocus();
    QTest::keyClick(browser.get(), Qt::Key_F2);
    QDialog *rename = waitForDialog(QStringLiteral("sftpInputDialog"));
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->windowTitle(), QStringLiteral("Rename Local Item"));
    // Cancelling the rename keeps l.txt and its selection for the Delete key that follows.
    rename->reject();
    QTest::keyClick(browser.get(), Qt::Key_Delete);
    QDialog *confirm = waitForDialog(QStringLiteral("confirmDialog"));
    ASSERT_NE(confirm, nullptr);
    confirm->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(local.filePath(QStringLiteral("l.txt"))); }, kLimitMs));
    // Checked after the local file is gone, when a deletion that also took in the remote selection
    // would have had its chance to show.
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("r.txt"))));
}
