/*
 * Runs a real SFTP browser against a local sshd and a local cloud process, and compares what the
 * user does with the audit events the cloud then stores. SetUp starts the cloud, signs up a member
 * and obtains the access grant, openShared builds a browser whose rights and audit writer refer to
 * that grant, and eventNumber polls the cloud until the expected event has arrived. The event list
 * belongs to the grant and grows through a test, so the position of an event is part of what is
 * checked. Remote files are prepared on disk and handed to the sshd user before a browser is
 * opened.
 */
#include "cloud_test.h"
#include "core/error_sink.h"
#include "inventory/host.h"
#include "inventory/team_runtime_audit_service.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "sftp_browser_fixture.h"
#include "ui/app_toast.h"
#include "features/sftp/sftp_runtime_audit.h"
#include "features/sftp/sftp_view_dialogs.h"

#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QTreeView>

namespace {

// Keeps reported failures as text instead of letting them pass unnoticed. The audit writer gets
// this sink, so a write that failed in the background shows up when a test checks that reports is
// empty.
struct AuditFailures : ErrorSink {
    void report(const std::exception &failure, const QString &, const QString &operationId, const QVariantMap &) override
    {
        reports << operationId + QStringLiteral(": ") + QString::fromUtf8(failure.what());
    }
    QStringList reports;
};

// The assertion leaves this helper but not the calling test, which carries on with the failure
// recorded. The file is closed when the helper returns, so the bytes are on disk before the next
// statement of the caller.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Takes the first label with text from a toast and skips its other labels, so the result has at
// most one string per toast and can be compared with a list of expected messages.
QStringList toastTexts()
{
    QStringList texts;
    for (QWidget *toast : AppToast::entries()) {
        for (const QLabel *label : toast->findChildren<QLabel *>()) {
            if (!label->text().isEmpty()) {
                texts.append(label->text());
                break;
            }
        }
    }
    return texts;
}

// Deletes at once rather than through deleteLater, so the toasts are gone before the next action
// without a turn of the event loop.
void clearToasts()
{
    for (QWidget *toast : AppToast::entries())
        delete toast;
}

// An empty queue counts as not ended. Without that, a wait started before the first job is queued
// would succeed at once.
bool allEnded(const SftpBrowser &browser)
{
    for (const auto &job : browser.queue().jobs()) {
        if (!sftpStatusEnded(job->status))
            return false;
    }
    return !browser.queue().jobs().isEmpty();
}

} // namespace

// A member's SFTP tab on a host an owner shared with them: the local cloud holds the
// grant and keeps the browser's runtime audit, read back here as the owner reads it.
class SftpSharedHostTest : public SftpBrowserTest {
protected:
    // The order matters: the API address is known once the cloud runs, the grant is made for an
    // account that has signed up, and the writer is built from the API object.
    void SetUp() override
    {
        SftpBrowserTest::SetUp();
        cloud.start();
        api = std::make_unique<ApiService>(cloud.apiUrl());
        signUpAt(cloud, *api, QStringLiteral("member@example.com"));
        // toInteger gives 0 when the answer has no usable id, which the next assertion turns into
        // a failure of the setup.
        accessId = cloud.admin(QStringLiteral("/host-access"), {{"email", "member@example.com"}}).value("id").toInteger();
        ASSERT_GT(accessId, 0);
        writer = std::make_unique<TeamRuntimeAuditService>(*api, failures);
    }

    void TearDown() override
    {
        // Toasts go first, while what the base fixture set up is still there.
        clearToasts();
        SftpBrowserTest::TearDown();
    }

    // Connected to the shared host with these rights, showing the test's remote folder.
    std::unique_ptr<SftpBrowser> openShared(bool upload, bool download)
    {
        // Id, label and hostname must match the literals in onHost, which the audit metadata is
        // compared with.
        shared.id = 42;
        shared.label = QStringLiteral("build-box");
        shared.hostname = QStringLiteral("127.0.0.1");
        shared.isTeamHost = true;
        shared.teamHostAccessId = accessId;
        // The rights are set twice, here on the record that the audit reads and below on the host
        // the browser is given. Both have to agree or the case tests a mixture.
        shared.allowFileUpload = upload;
        shared.allowFileDownload = download;
        SftpBrowserDependencies deps;
        // The lambda reads the fixture's shared member whenever it is called, so a later
        // openShared changes what an older browser would report. Close the first browser before
        // opening the second.
        useSftpRuntimeAudit(deps, *writer, [this] { return shared; });
        // Agrees to any sync plan, so syncDirectories runs on without waiting for someone to
        // answer a dialog.
        deps.confirmSync = [](bool, SftpSyncPlan, bool) -> QCoro::Task<bool> { co_return true; };
        SftpBrowserHost host = testHost();
        host.isTeamHost = true;
        host.allowFileUpload = upload;
        host.allowFileDownload = download;
        return openBrowser(std::move(deps), host);
    }

    QJsonArray events()
    {
        return cloud.admin(QStringLiteral("/host-access/runtime-audit"), {{"id", accessId}}).value("events").toArray();
    }

    // The newest event once the cloud holds `count`.
    QJsonObject eventNumber(qsizetype count)
    {
        // The wait ends at count or more, and the equality after it then catches an event too
        // many. With nothing stored after the time limit an empty object is returned, so the
        // caller's comparisons fail instead of reading past an empty array.
        QJsonArray stored;
        EXPECT_TRUE(waitUntil([&] { return (stored = events()).size() >= count; })) << "events: " << stored.size();
        EXPECT_EQ(stored.size(), count);
        return stored.isEmpty() ? QJsonObject() : stored.last().toObject();
    }

    // Tests compare the whole metadata object with this result, so an unexpected extra key fails
    // as much as a missing one. A key in more replaces the host value of the same name.
    QJsonObject onHost(const QJsonObject &more) const
    {
        QJsonObject metadata{{"host_id", 42}, {"host_label", "build-box"}, {"hostname", "127.0.0.1"}};
        for (auto entry = more.begin(); entry != more.end(); ++entry)
            metadata.insert(entry.key(), entry.value());
        return metadata;
    }

    QString remote(const QString &name) const { return remoteHome + QLatin1Char('/') + name; }
    // The test process writes the remote files, so they are given to the account the SFTP session
    // logs in as. Otherwise a change could fail on file ownership, and an untouched file would
    // prove nothing about the sharing rights.
    void handOver() { ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdServer::kUser + QLatin1Char(':') + SshdServer::kUser, remoteHome}), 0); }

    // Members are destroyed in reverse order, so the writer goes before the failure sink and the
    // API object it was built from, and the API object goes before the cloud process. Keep that
    // order when adding members.
    CloudProcess cloud;
    std::unique_ptr<ApiService> api;
    qint64 accessId = 0;
    AuditFailures failures;
    std::unique_ptr<TeamRuntimeAuditService> writer;
    Host shared;
};

TEST_F(SftpSharedHostTest, SessionsTransfersAndViewsReachTheAudit)
{
    // The two sizes differ, so the bytes value in an event also tells which file was moved.
    writeBytes(local.filePath(QStringLiteral("up.txt")), QByteArray(100, 'u'));
    writeBytes(remote(QStringLiteral("down.txt")), QByteArray(50, 'd'));
    handOver();
    std::unique_ptr<SftpBrowser> browser = openShared(true, true);
    const QJsonObject opened = eventNumber(1);
    EXPECT_EQ(opened.value("event_type"), QStringLiteral("sftp_opened"));
    EXPECT_EQ(opened.value("status"), QStringLiteral("info"));
    EXPECT_EQ(opened.value("message"), QStringLiteral("SFTP session opened"));
    EXPECT_EQ(opened.value("metadata").toObject(), onHost({}));

    // The pane counts one entry more than the single file in the folder, so two entries mean the
    // listing has arrived and up.txt can be looked up.
    ASSERT_TRUE(waitUntil([&] { return browser->localPane()->entries().size() == 2; }, kLimitMs));
    runTask(browser->transferToRemote(entryNamed(browser->localPane(), QStringLiteral("up.txt"))), kLimitMs);
    // The end of the transfer task is not taken as the end of the copy; the job's own status in
    // the queue decides.
    ASSERT_TRUE(waitUntil([&] { return allEnded(*browser); }, kLimitMs));
    const QJsonObject uploaded = eventNumber(2);
    EXPECT_EQ(uploaded.value("event_type"), QStringLiteral("sftp_uploaded"));
    EXPECT_EQ(uploaded.value("message"), QStringLiteral("SFTP file uploaded"));
    // path is the source and destination the target, so the local and remote paths change places
    // in the download below.
    EXPECT_EQ(uploaded.value("metadata").toObject(),
              onHost({{"path", local.filePath(QStringLiteral("up.txt"))}, {"destination", remote(QStringLiteral("up.txt"))},
                      {"bytes", 100}, {"is_dir", false}}));

    runTask(browser->transferToLocal(entryNamed(browser->remotePane(), QStringLiteral("down.txt"))), kLimitMs);
    // The finished upload is still in the queue, so allEnded by itself could be true before the
    // download was added. Asking for two jobs closes that gap.
    ASSERT_TRUE(waitUntil([&] { return browser->queue().jobs().size() == 2 && allEnded(*browser); }, kLimitMs));
    const QJsonObject downloaded = eventNumber(3);
    EXPECT_EQ(downloaded.value("event_type"), QStringLiteral("sftp_downloaded"));
    EXPECT_EQ(downloaded.value("message"), QStringLiteral("SFTP file downloaded"));
    EXPECT_EQ(downloaded.value("metadata").toObject(),
              onHost({{"path", remote(QStringLiteral("down.txt"))}, {"destination", local.filePath(QStringLiteral("down.txt"))},
                      {"bytes", 50}, {"is_dir", false}}));

    // Reading a file to show it is a download too.
    auto viewing = browser->viewText(entryNamed(browser->remotePane(), QStringLiteral("down.txt")));
    // The view task is held unfinished while the dialog is open. The dialog is closed first, and
    // then the task is run to its end.
    auto *shown = waitForDialog<SftpContentDialog>(QStringLiteral("sftpContentDialog"));
    ASSERT_NE(shown, nullptr);
    shown->close();
    runTask(std::move(viewing), kLimitMs);
    const QJsonObject viewed = eventNumber(4);
    EXPECT_EQ(viewed.value("event_type"), QStringLiteral("sftp_downloaded"));
    // A view has no target on disk, so unlike a queued download its metadata has neither
    // destination nor is_dir.
    EXPECT_EQ(viewed.value("metadata").toObject(), onHost({{"path", remote(QStringLiteral("down.txt"))}, {"bytes", 50}}));
    EXPECT_TRUE(failures.reports.isEmpty()) << failures.reports.join(", ").toStdString();
}

// Without the upload right nothing on the server changes, whatever the way in; without the
// download right nothing is read. Each refusal is one "policy_blocked" event.
TEST_F(SftpSharedHostTest, EveryWayRoundAMissingRightIsRefusedAndAudited)
{
    writeBytes(local.filePath(QStringLiteral("new.txt")), "fresh");
    writeBytes(remote(QStringLiteral("keep.txt")), "stay");
    // The nested file makes a recursive delete visible even if it stopped halfway and left the
    // outer folder.
    QDir(remoteHome).mkpath(QStringLiteral("tree/inner"));
    writeBytes(remote(QStringLiteral("tree/inner/x")), "x");
    handOver();
    // One refused action: what labels a failure, run starts the action, fileName is the name the
    // audit event must carry, and toast says whether the user is also shown the refusal text.
    struct Case {
        const char *what;
        std::function<QCoro::Task<>(SftpBrowser &)> run;
        const char *fileName;
        bool toast;
    };
    const auto remoteEntry = [](SftpBrowser &browser, const char *name) { return entryNamed(browser.remotePane(), QString::fromLatin1(name)); };
    // Sets the check state of all rows, not just the wanted one, so a selection left by an earlier
    // case cannot add a second name.
    const auto selectKeep = [](SftpBrowser &browser) {
        auto *table = browser.remotePane()->findChild<QTreeView *>(QStringLiteral("entryTable"));
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex name = table->model()->index(row, 0);
            table->model()->setData(name, name.data().toString() == QLatin1String("keep.txt") ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        }
    };
    const std::vector<Case> withoutUpload = {
        {"rename", [&](SftpBrowser &b) { return b.renameEntry(false, remoteEntry(b, "keep.txt")); }, "keep.txt", true},
        {"delete", [&](SftpBrowser &b) { return b.deleteEntry(false, remoteEntry(b, "keep.txt")); }, "keep.txt", true},
        {"delete a tree", [&](SftpBrowser &b) { return b.deleteEntry(false, remoteEntry(b, "tree")); }, "tree", true},
        {"new folder", [](SftpBrowser &b) { return b.makeFolder(false); }, "", true},
        {"permissions", [&](SftpBrowser &b) { return b.changeMode(remoteEntry(b, "keep.txt")); }, "keep.txt", true},
        {"owner", [&](SftpBrowser &b) { return b.changeOwner(remoteEntry(b, "keep.txt")); }, "keep.txt", true},
        {"new text file", [](SftpBrowser &b) { return b.createTextFile(); }, "", true},
        {"picked files", [](SftpBrowser &b) { return b.uploadPicked(false); }, "", true},
        {"delete selected", [&](SftpBrowser &b) { selectKeep(b); return b.deleteSelected(false); }, "keep.txt", true},
        {"batch rename", [&](SftpBrowser &b) { selectKeep(b); return b.batchRename(false); }, "keep.txt", true},
        // A dragged file is refused without a toast.
        {"upload", [](SftpBrowser &b) { return b.transferToRemote(entryNamed(b.localPane(), QStringLiteral("new.txt"))); }, "new.txt", false},
        // Nothing is copied, so nothing is deleted either.
        {"mirror upload", [](SftpBrowser &b) { return b.syncDirectories(true, true); }, "", true},
    };
    // Preview, view and edit have to read the remote file first, so they fall under the download
    // right along with the plain download.
    const std::vector<Case> withoutDownload = {
        {"download", [&](SftpBrowser &b) { return b.transferToLocal(remoteEntry(b, "keep.txt")); }, "keep.txt", false},
        {"preview", [&](SftpBrowser &b) { return b.previewFile(false, remoteEntry(b, "keep.txt")); }, "keep.txt", true},
        {"view text", [&](SftpBrowser &b) { return b.viewText(remoteEntry(b, "keep.txt")); }, "keep.txt", true},
        {"edit", [&](SftpBrowser &b) { return b.editRemoteFile(remoteEntry(b, "keep.txt")); }, "keep.txt", true},
    };

    // Taken after handOver and before the first case, to be compared with the mode at the very
    // end.
    const QFile::Permissions keptMode = QFileInfo(remote(QStringLiteral("keep.txt"))).permissions();
    // Runs on across both browsers, because they write to the same grant. The first opening and
    // its 12 refusals make 13, the second opening 14, its 4 refusals 18, and the mirror download
    // 20.
    qsizetype count = 0;
    // The upload argument names the right that is granted, so the refusal concerns the other one:
    // true expects the file_download policy.
    const auto refuseAll = [&](SftpBrowser &browser, const std::vector<Case> &cases, bool upload) {
        const QString policy = upload ? QStringLiteral("file_download") : QStringLiteral("file_upload");
        const QString text = upload ? QStringLiteral("File download is not allowed for this shared host.")
                                    : QStringLiteral("File upload is not allowed for this shared host.");
        for (const Case &refused : cases) {
            SCOPED_TRACE(refused.what);
            // Leaves just this case's toasts for the comparison at the end of the loop.
            clearToasts();
            // Refused before any question: the task ends by itself.
            runTask(refused.run(browser), kLimitMs);
            // Counting up by one per case means a refusal that is not recorded, or is recorded
            // twice, fails in the case that caused it.
            const QJsonObject event = eventNumber(++count);
            EXPECT_EQ(event.value("event_type"), QStringLiteral("policy_blocked"));
            EXPECT_EQ(event.value("status"), QStringLiteral("blocked"));
            EXPECT_EQ(event.value("message"), text);
            EXPECT_EQ(event.value("metadata").toObject(), onHost({{"policy", policy}, {"file_name", QString::fromLatin1(refused.fileName)}}));
            EXPECT_EQ(toastTexts(), refused.toast ? QStringList{text} : QStringList{});
        }
    };
    {
        // The enclosing block destroys this browser before openShared rewrites the shared host for
        // the second one.
        std::unique_ptr<SftpBrowser> browser = openShared(false, true);
        ASSERT_EQ(eventNumber(++count).value("event_type"), QStringLiteral("sftp_opened"));
        ASSERT_TRUE(waitUntil([&] { return browser->localPane()->entries().size() == 2; }, kLimitMs));
        refuseAll(*browser, withoutUpload, false);
    }
    std::unique_ptr<SftpBrowser> browser = openShared(true, false);
    ASSERT_EQ(eventNumber(++count).value("event_type"), QStringLiteral("sftp_opened"));
    ASSERT_TRUE(waitUntil([&] { return browser->localPane()->entries().size() == 2; }, kLimitMs));
    refuseAll(*browser, withoutDownload, true);

    // A mirror download whose every copy is refused deletes nothing here either: one
    // refusal per copy, and the local file the server lacks stays.
    runTask(browser->syncDirectories(false, true), kLimitMs);
    // The two copies are keep.txt and tree, the folder counting as one. new.txt is missing on the
    // server, so it is the file a mirror would delete.
    count += 2;
    QJsonArray stored;
    // eventNumber hands back just the newest event, and two are needed here, so the list is
    // fetched directly.
    ASSERT_TRUE(waitUntil([&] { return (stored = events()).size() >= count; }));
    EXPECT_EQ(stored.size(), count);
    QStringList refusedNames;
    for (qsizetype i = count - 2; i < stored.size(); ++i) {
        const QJsonObject metadata = stored[i].toObject().value("metadata").toObject();
        EXPECT_EQ(metadata.value("policy"), QStringLiteral("file_download"));
        refusedNames.append(metadata.value("file_name").toString());
    }
    // Sorted so that the test does not depend on which copy is refused first.
    refusedNames.sort();
    EXPECT_EQ(refusedNames, (QStringList{QStringLiteral("keep.txt"), QStringLiteral("tree")}));

    // The server and the local folder are as they were: no copy, rename, delete or new item.
    QStringList remoteNames = QDir(remoteHome).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The listing takes in hidden names, so a leftover dot file would show as well.
    remoteNames.sort();
    EXPECT_EQ(remoteNames, (QStringList{QStringLiteral("keep.txt"), QStringLiteral("tree")}));
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("tree/inner/x"))));
    QFile kept(remote(QStringLiteral("keep.txt")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("stay"));
    EXPECT_EQ(QFileInfo(remote(QStringLiteral("keep.txt"))).permissions(), keptMode);
    // One check for two outcomes: no refused download left a file here, and the mirror did not
    // remove new.txt.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("new.txt")});
    EXPECT_TRUE(failures.reports.isEmpty()) << failures.reports.join(", ").toStdString();
}
