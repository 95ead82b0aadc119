/*
 * Runs the project audit dialog and the access progress dialog and reads back what they show. The
 * audit tests choose the replies through `answer`, open the dialog or use its search, filters and
 * refresh, and then compare its texts and entries or the recorded requests with what is expected.
 * The progress tests need no cloud: AccessProgressDialog::show returns a controller that takes the
 * steps and the result, and the dialog displays them. Replies and toasts arrive through the event
 * loop, so checks that depend on them wait first.
 */
#include "app/app_container.h"
#include "cloud/api_service.h"
#include "cloud/sentry_reporter.h"
#include "features/projects/access_progress.h"
#include "features/projects/project_audit_dialog.h"
#include "features/projects/project_records.h"
#include "http_responder.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "shown_texts.h"
#include "test_loop.h"
#include "ui/app_toast.h"
#include "ui/busy_spinner.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The audit dialog against a cloud whose replies are chosen per request.
struct AuditDialogTest : ::testing::Test {
    AuditDialogTest()
    {
        // Requests for anything but the audit log get an empty object, so `answer` sees audit
        // requests alone. It is called through the member, so a test that assigns a new function
        // changes the replies to later requests of a dialog already open.
        cloud.handler = [this](const HttpResponder::Request &request) -> HttpResponder::Answer {
            if (!request.target.contains("/audit-logs"))
                return {200, "{}"};
            return answer(request);
        };
        container = std::make_unique<AppContainer>(AppDependencies{cloud.baseUrl(), std::make_unique<MemoryPreferenceStore>(),
                                                                   std::make_unique<MemorySecureStore>(),
                                                                   PasswordHashLimits::minimum()});
        frame.resize(1000, 700);
        frame.show();
    }
    // The toasts come from a static list, so one left over from this test could satisfy
    // toastShows() in a later one.
    ~AuditDialogTest() override
    {
        for (QWidget *toast : AppToast::entries())
            delete toast;
    }

    // The dialog deletes itself when closed, so the returned pointer must not be used once the
    // event loop has run after close(). One left open is deleted with the frame. The project id 4
    // passed here is the one in the expected request paths.
    ProjectAuditDialog *open(const QString &projectName = QStringLiteral("Ops"))
    {
        auto *dialog = new ProjectAuditDialog(
            4, projectName,
            {container->apiServiceProvider(), container->settingsProvider(), container->reporter()}, &frame);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        return dialog;
    }

    // Keeps the order of arrival and leaves out unrelated requests, so tests can compare exact
    // counts and take last() as the newest audit request.
    QList<QByteArray> auditTargets() const
    {
        QList<QByteArray> targets;
        for (const HttpResponder::Request &request : cloud.requests)
            if (request.target.contains("/audit-logs"))
                targets.append(request.target);
        return targets;
    }

    bool toastShows(const QString &text)
    {
        return waitUntil([&] {
            for (QWidget *toast : AppToast::entries())
                if (shownTexts(toast).contains(text))
                    return true;
            return false;
        });
    }

    HttpResponder cloud;
    std::function<HttpResponder::Answer(const HttpResponder::Request &)> answer = [](const HttpResponder::Request &) {
        return HttpResponder::Answer{200, "[]"};
    };
    std::unique_ptr<AppContainer> container;
    // Declared last and so destroyed first: dialogs still open go with the frame while the
    // container they use exists.
    QWidget frame;
};

} // namespace

TEST_F(AuditDialogTest, OpensWithOneRequestAndSearchesOnlyAfterThePauseInTyping)
{
    ProjectAuditDialog *dialog = open();
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    EXPECT_EQ(auditTargets(), QList<QByteArray>{"/api/projects/4/audit-logs?limit=500"});
    EXPECT_TRUE(shownTexts(dialog).contains("No audit events found."));
    EXPECT_FALSE(dialog->findChild<QToolButton *>("copyCsv")->isEnabled()) << "nothing to copy";

    auto *search = dialog->findChild<QLineEdit *>("auditSearch");
    // The keystrokes follow one another without a delay, well inside one search pause, so they
    // have to end in a single request for the whole text.
    QTest::keyClicks(search, "a b");
    ASSERT_TRUE(waitUntil([&] { return auditTargets().size() == 2; }));
    // The second request has already arrived; running on for two more pauses gives a surplus one
    // time to show up before the count is checked.
    runEventsFor(ProjectAuditDialog::kSearchPauseMs * 2);
    ASSERT_EQ(auditTargets().size(), 2) << "one request for the three keystrokes";
    EXPECT_EQ(auditTargets().last(), "/api/projects/4/audit-logs?limit=500&q=a+b");

    auto *type = dialog->findChild<QComboBox *>("eventTypeFilter");
    type->setCurrentIndex(type->findData("policy_blocked"));
    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so the test emits
    // it. Both filters send their own request, which takes the count from 2 to 4, and the search
    // text stays in the query beside them.
    emit type->activated(type->currentIndex());
    auto *status = dialog->findChild<QComboBox *>("statusFilter");
    status->setCurrentIndex(status->findData("blocked"));
    emit status->activated(status->currentIndex());
    ASSERT_TRUE(waitUntil([&] { return auditTargets().size() == 4; }));
    EXPECT_EQ(auditTargets().last(), "/api/projects/4/audit-logs?limit=500&q=a+b&event_type=policy_blocked&status=blocked");
}

TEST_F(AuditDialogTest, GermanTitlesEmptyListAndUnnamedEntries)
{
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    ProjectAuditDialog *dialog = open(QString());
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    EXPECT_EQ(dialog->windowTitle(), "Audit-Protokoll des Projekts");
    const QStringList texts = shownTexts(dialog).values();
    EXPECT_TRUE(texts.contains("Projekt · alle freigegebenen Hosts")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Keine Protokolleinträge gefunden.")) << texts.join('|').toStdString();
    EXPECT_EQ(dialog->findChild<QComboBox *>("eventTypeFilter")->currentText(), "Alle");

    answer = [](const HttpResponder::Request &) { return HttpResponder::Answer{200, R"([{"status": "info"}])"}; };
    dialog->findChild<QToolButton *>("refresh")->click();
    EXPECT_TRUE(waitUntil([&] { return shownTexts(dialog).contains("Ereignis"); })) << "an entry without a type";
}

TEST_F(AuditDialogTest, AnOlderReplyNeverReplacesANewerOne)
{
    answer = [](const HttpResponder::Request &request) -> HttpResponder::Answer {
        // The request with the error filter is answered at once and the earlier one late, so the
        // replies arrive in the reverse order of the requests.
        if (request.target.contains("status=error"))
            return {200, R"([{"event_type": "newer", "status": "error"}])"};
        // Every earlier request answers late.
        return {200, R"([{"event_type": "older"}])", "application/json", false, {}, false, 800};
    };
    ProjectAuditDialog *dialog = open();
    // The first request has to reach the responder before the filter changes, or there would be no
    // older reply to compete with the newer one.
    ASSERT_TRUE(waitUntil([&] { return auditTargets().size() == 1; }));
    processEvents();
    auto *spinner = dialog->findChild<BusySpinner *>("refreshSpinner");
    auto *refresh = dialog->findChild<QToolButton *>("refresh");
    EXPECT_TRUE(spinner->isVisibleTo(dialog) && !refresh->isVisibleTo(dialog)) << "a spinner where refresh was";
    auto *status = dialog->findChild<QComboBox *>("statusFilter");
    status->setCurrentIndex(status->findData("error"));
    emit status->activated(status->currentIndex());
    // Loading ends with the reply to the newest request, even though the older reply is still due.
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    ASSERT_EQ(dialog->entries().size(), 1);
    EXPECT_EQ(dialog->entries().first().value("event_type").toString(), "newer");
    // Runs on until the late reply has arrived too. It may change neither the entries nor the
    // loading state, and the refresh button must be back in place of the spinner.
    runEventsFor(1200);
    EXPECT_EQ(dialog->entries().first().value("event_type").toString(), "newer");
    EXPECT_FALSE(dialog->loading());
    EXPECT_TRUE(refresh->isVisibleTo(dialog) && refresh->isEnabled() && !spinner->isVisibleTo(dialog));
}

TEST_F(AuditDialogTest, CardsShowTheEntryAsPlainTextAndTheCopyIsTheCsv)
{
    answer = [](const HttpResponder::Request &) -> HttpResponder::Answer {
        return {200, R"([{"created_at": "2026-01-02 10:00", "event_type": "command_entered", "message": "<b>ran</b>",
                          "metadata": {"command": "=cmd|' /C calc'!A0"}, "host_label": "web"},
                         {"event_type": "terminal_opened", "status": "blocked", "metadata": "not an object"}])"};
    };
    ProjectAuditDialog *dialog = open();
    ASSERT_TRUE(waitUntil([&] { return dialog->entries().size() == 2; }));
    processEvents();
    const QSet<QString> texts = shownTexts(dialog);
    // The first entry has no status and is shown as "info". Its detail line joins the date, the
    // word "system" and the host label with middle dots; the second entry has neither date nor
    // host, which leaves "system" alone. The tags around "ran" must appear as typed.
    for (const char *text : {"info", "blocked", "command_entered", "<b>ran</b>", "=cmd|' /C calc'!A0",
                             "2026-01-02 10:00 · system · web", "system"})
        EXPECT_TRUE(texts.contains(text)) << text;
    EXPECT_EQ(dialog->findChildren<QLabel *>("auditCommand").size(), 1) << "a text metadata has no command";

    auto *copy = dialog->findChild<QToolButton *>("copyCsv");
    ASSERT_TRUE(copy->isEnabled());
    copy->click();
    const QString csv = QApplication::clipboard()->text();
    // This ties the button to auditLogsCsv but says nothing about the content. The next check
    // looks inside: the command begins with "=", so an apostrophe is put before it within the
    // quotes, and a spreadsheet reads it as text.
    EXPECT_EQ(csv, project_records::auditLogsCsv(dialog->entries()));
    EXPECT_TRUE(csv.contains(R"("'=cmd|' /C calc'!A0")")) << "the command cannot run as a formula";
    EXPECT_TRUE(toastShows("Audit log copied as CSV."));
}

TEST_F(AuditDialogTest, AFailedReloadKeepsTheEntriesAndSaysWhy)
{
    // Captured by reference below, so flipping it changes the next reply without replacing the
    // handler. It has to live as long as requests can still arrive.
    bool fail = false;
    answer = [&fail](const HttpResponder::Request &) -> HttpResponder::Answer {
        if (fail)
            return {403, R"({"message": "Only owners and admins read the audit log."})"};
        return {200, R"([{"event_type": "sftp_opened"}])"};
    };
    ProjectAuditDialog *dialog = open();
    ASSERT_TRUE(waitUntil([&] { return dialog->entries().size() == 1; }));
    fail = true;
    dialog->findChild<QToolButton *>("refresh")->click();
    // Waiting for the toast also marks the moment the failed reply has been handled, so the checks
    // after it need no wait of their own.
    EXPECT_TRUE(toastShows("Only owners and admins read the audit log."));
    EXPECT_FALSE(dialog->loading());
    EXPECT_EQ(dialog->entries().size(), 1);
    // The text in the dialog is a general sentence followed by the server's message, while the
    // toast shows the message alone.
    EXPECT_TRUE(shownTexts(dialog).contains("The audit log could not be loaded. Only owners and admins read the audit log."))
        << "the entries shown are not the latest";
    fail = false;
    dialog->findChild<QToolButton *>("refresh")->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    EXPECT_TRUE(dialog->failure().isEmpty());
    // A successful reload has to remove the failure label itself, not just clear the stored text.
    EXPECT_EQ(dialog->findChild<QLabel *>("auditLoadFailure"), nullptr);
}

// A log the app could not read (too large, refused, not a list) is never shown as empty.
TEST_F(AuditDialogTest, ALogThatCouldNotBeReadIsNotShownAsEmpty)
{
    // The first reply is a valid empty list, padded with kMaxReplyBytes + 16 spaces; with its two
    // brackets it is 18 bytes over the limit, so its size is the one reason to refuse it. The
    // third is valid JSON of the wrong shape, an object where a list is expected.
    const QList<HttpResponder::Answer> answers = {
        {200, "[" + QByteArray(ApiService::kMaxReplyBytes + 16, ' ') + "]"},
        {500, R"({"message": "Database is locked."})"},
        {200, R"({"events": []})"},
    };
    for (const HttpResponder::Answer &failing : answers) {
        SCOPED_TRACE(failing.status);
        answer = [failing](const HttpResponder::Request &) { return failing; };
        ProjectAuditDialog *dialog = open();
        ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }, 60000));
        EXPECT_FALSE(dialog->failure().isEmpty());
        const QStringList texts = shownTexts(dialog).values();
        EXPECT_FALSE(texts.contains("No audit events found.")) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(dialog->failure())) << texts.join('|').toStdString();
        // Closing also deletes the dialog, so the next reply is tried on a new one with no entries
        // or failure carried over.
        dialog->close();
    }
}

namespace {

// `finish` has three forms: nullopt leaves the run going, a pair without a text ends it with no
// message, and a pair with a text ends it with one. Texts in `hidden` must not be visible, which
// catches a message from the wrong state.
struct ProgressCase {
    const char *name;
    QList<AccessStep> steps;
    std::optional<std::pair<bool, std::optional<QString>>> finish;
    QStringList shown;
    QStringList hidden;
};

} // namespace

TEST(AccessProgressDialogTest, ShowsEachStateAndClosesOnlyOnceFinished)
{
    // A success does not show the message passed with it, while a failure shows it as typed in
    // place of "Verification failed.". "Finished successfully." stands in for the steps when a run
    // succeeds without any, so it must be absent once a step is listed.
    const ProgressCase cases[] = {
        {"running, no steps", {}, std::nullopt, {"Starting verification…", "Please wait..."}, {"Close", "Failed."}},
        {"failed before any step", {}, std::pair{false, std::nullopt}, {"Failed.", "Verification failed.", "Close"},
         {"Please wait..."}},
        {"succeeded with a message", {{"Connect", true}}, std::pair{true, QString("ignored")},
         {"Connect", "✓ OK", "Verification finished successfully.", "Close"}, {"ignored", "Finished successfully."}},
        {"failed with a message", {{"Connect", true}, {"Create user", false}},
         std::pair{false, QString("<i>useradd</i> exited with 9")},
         {"Create user", "✕ Failed", "<i>useradd</i> exited with 9"}, {"Verification failed."}},
        {"empty and succeeded", {}, std::pair{true, std::nullopt}, {"Finished successfully.", "Verification finished successfully."},
         {"Please wait..."}},
    };
    for (const ProgressCase &example : cases) {
        // A parent of its own for each case makes findChild return this case's dialog, and takes
        // that dialog down before the next case starts.
        QWidget parent;
        AccessProgressController *controller = AccessProgressDialog::show(&parent, "web-1 · max", "Verify access");
        for (const AccessStep &step : example.steps)
            controller->addStep(step);
        if (example.finish)
            controller->finish(example.finish->first, example.finish->second);
        auto *dialog = parent.findChild<AccessProgressDialog *>();
        ASSERT_NE(dialog, nullptr);
        processEvents();
        QStringList visible;
        // findChildren also returns hidden labels, so visibility is tested relative to the dialog;
        // otherwise a hidden "Please wait..." would count as shown.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->isVisibleTo(dialog))
                visible.append(label->text());
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->isVisibleTo(dialog))
                visible.append(button->text());
        for (const QString &text : example.shown)
            EXPECT_TRUE(visible.contains(text)) << example.name << ": " << text.toStdString();
        for (const QString &text : example.hidden)
            EXPECT_FALSE(visible.contains(text)) << example.name << ": " << text.toStdString();
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog->isVisible(), !example.finish) << example.name << ": Escape closes only a finished run";
    }
}

TEST(AccessProgressDialogTest, LongListsScrollInsideABoxOfAtMost260)
{
    QWidget parent;
    AccessProgressController *controller = AccessProgressDialog::show(&parent, "web-1", "Set up access");
    auto *box = parent.findChild<QScrollArea *>("stepBox");
    // The box grows with its steps: a few show whole, without scrolling.
    for (int i = 0; i < 4; ++i)
        controller->addStep({QStringLiteral("short step %1").arg(i), true});
    processEvents();
    EXPECT_FALSE(box->verticalScrollBar()->isVisible()) << "four steps fit: height " << box->height();
    // Each row's rectangle is mapped into the viewport's coordinates, so the whole row has to lie
    // in the visible part, not just its top edge.
    for (QWidget *row : box->findChildren<QWidget *>("stepRow"))
        EXPECT_TRUE(box->viewport()->rect().contains(QRect(row->mapTo(box->viewport(), QPoint(0, 0)), row->size())));
    // These join the four steps above, 44 in all. Success and failure alternate, so the long
    // labels are tried beside both results.
    for (int i = 0; i < 40; ++i)
        controller->addStep({QStringLiteral("Step %1 with a label long enough to need cutting at the dialog's edge, "
                                            "far longer than anything one line holds")
                                 .arg(i),
                             i % 2 == 0});
    auto *dialog = parent.findChild<AccessProgressDialog *>();
    processEvents();
    EXPECT_EQ(box->height(), 260) << "a long list fills the box to its bound";
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible()) << "labels are cut, not scrolled sideways";
    // The labels are far longer than a line, yet the dialog must not grow wider to fit them.
    EXPECT_EQ(dialog->width(), 560);

    // The dialog going first leaves the controller to its operation.
    delete dialog;
    // Whoever reports progress may go on after the dialog is gone, so both calls have to work
    // without it. finished() still turns true, which means that the controller holds this state
    // itself.
    controller->addStep({"after", true});
    controller->finish(true, std::nullopt);
    EXPECT_TRUE(controller->finished());
}
