/*
 * Tests the host key question on two levels: the dialog's texts for a new and a changed key, and
 * askSftpHostKey, the coroutine that shows the dialog and returns the answer as a bool. Each
 * asking test starts the coroutine, finds the dialog among the children of the parent widget, ends
 * it by a button or by destroying the window, and then waits for the answer to arrive through the
 * event loop.
 */
#include "features/sftp/sftp_host_key_dialog.h"

#include "test_loop.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

// The SFTP browser asks in its own words: new and changed keys, Reject before Trust.
TEST(SftpHostKeyDialogTest, NewAndChangedKeysAreAskedInTheBrowsersOwnWords)
{
    SftpHostKeyQuestion question;
    question.trustKey = "10.0.0.5:2222";
    question.algorithm = "ssh-ed25519";
    question.fingerprint = QString(47, 'a');
    SftpHostKeyDialog fresh(question);
    EXPECT_EQ(fresh.windowTitle(), "Verify SFTP Host Key");
    EXPECT_EQ(fresh.contentLabel()->text(), "Host: 10.0.0.5:2222\nType: ssh-ed25519\nFingerprint: " + QString(47, 'a')
                                                + "\n\nTrust this SFTP host fingerprint?");
    // Plain text keeps Qt from reading anything in the host or key fields as markup.
    EXPECT_EQ(fresh.contentLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(fresh.rejectButton()->text(), "Reject");
    EXPECT_EQ(fresh.trustButton()->text(), "Trust");

    // Another letter than the current fingerprint, so the text check notices if the two lines are
    // swapped.
    question.previous = QString(47, 'b');
    question.changed = true;
    SftpHostKeyDialog changed(question);
    EXPECT_EQ(changed.windowTitle(), "SFTP Host Key Changed");
    EXPECT_EQ(changed.contentLabel()->text(), "Host: 10.0.0.5:2222\nType: ssh-ed25519\nPrevious: " + QString(47, 'b')
                                                  + "\nFingerprint: " + QString(47, 'a')
                                                  + "\n\nThe stored SFTP fingerprint changed. Continue only if you trust this host.");

    // Trust answers yes; Reject and closing answer no.
    for (const bool trust : {true, false}) {
        QWidget parent;
        // Empty until the coroutine ends, which keeps "not answered yet" apart from a refusal.
        std::optional<bool> answer;
        // The coroutine reaches the captured variables through this lambda object, so the lambda
        // must be kept in a variable while the question is open. A temporary would be gone at the
        // first suspension.
        auto asking = [&]() -> QCoro::Task<> { answer = co_await askSftpHostKey(&parent, question); };
        // A QCoro task starts running when it is called, so the dialog already exists on the next
        // line.
        auto running = asking();
        SftpHostKeyDialog *dialog = parent.findChild<SftpHostKeyDialog *>();
        ASSERT_NE(dialog, nullptr);
        (trust ? dialog->trustButton() : dialog->rejectButton())->click();
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, trust);
    }
}

// A restored tab may ask while another view is in front: the question names the tab and
// the host:port, leaves the main window free, and goes (as a refusal) with the window.
TEST(SftpHostKeyDialogTest, TheQuestionNamesItsTabAndGoesWithTheWindow)
{
    SftpHostKeyQuestion question;
    question.trustKey = "10.0.0.5:2222";
    question.algorithm = "ssh-ed25519";
    question.fingerprint = QString(47, 'a');
    question.tab = "build-box";
    // Held by pointer so that the test can destroy the window while the question is still open.
    auto window = std::make_unique<QWidget>();
    auto *browser = new QWidget(window.get());
    window->show();
    std::optional<bool> answer;
    auto asking = [&]() -> QCoro::Task<> { answer = co_await askSftpHostKey(browser, question); };
    auto running = asking();
    // findChild searches all levels, so it finds the dialog whether it hangs on the window or on
    // the browser inside it.
    SftpHostKeyDialog *dialog = window->findChild<SftpHostKeyDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Verify SFTP Host Key \u2014 build-box"));
    EXPECT_TRUE(dialog->contentLabel()->text().startsWith("Host: 10.0.0.5:2222\n"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr) << "no window is blocked, so the main window can close";
    // Takes the browser and the dialog along. The waiting coroutine must still finish, or its
    // caller would never get an answer.
    window.reset();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}
