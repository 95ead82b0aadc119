/*
 * Checks the dialog that puts a server's login questions to the user, first built directly from a
 * prompt and then through the prompter that SshClient calls. The second way runs once answered and
 * once closed, and compares what the waiting coroutine gets back.
 */
#include "host_keys/login_prompt_dialog.h"
#include "test_loop.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

// Each question of the server gets its own field, hidden unless the server lets the
// answer show; the server's words are plain text; closing cancels.
TEST(LoginPromptDialogTest, AsksEachQuestionAndCancelsWhenClosed)
{
    SshLoginPrompt prompt;
    prompt.instruction = "<b>You are required to change your password</b>";
    prompt.questions = {{"Current password: ", false}, {"New password: ", false}, {"Your name: ", true}};
    prompt.passwordChange = true;
    LoginPromptDialog dialog(prompt);
    EXPECT_EQ(dialog.windowTitle(), "Password Change Required");
    const QList<QLineEdit *> edits = dialog.answerEdits();
    ASSERT_EQ(edits.size(), 3);
    EXPECT_EQ(edits[0]->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edits[2]->echoMode(), QLineEdit::Normal);
    const QLabel *server = dialog.findChild<QLabel *>("loginPromptServerText");
    ASSERT_NE(server, nullptr);
    // With rich text the server could style its words; as plain text the <b> tags show literally.
    EXPECT_EQ(server->textFormat(), Qt::PlainText);

    for (const bool answering : {true, false}) {
        QWidget parent;
        // The outer optional is empty until the prompter returns; the inner one is empty when the
        // user cancelled. One level could not tell waiting from cancelled.
        std::optional<std::optional<QStringList>> answers;
        SshLoginPrompt code;
        code.questions = {{"Verification code: ", false}};
        const SshClient::LoginPrompter ask = loginDialogPrompter(&parent);
        // The coroutine uses the captures of this lambda after it suspends, so the lambda needs a
        // name and must outlive the wait below.
        auto asking = [&]() -> QCoro::Task<> { answers = co_await ask(code); };
        auto running = asking();
        LoginPromptDialog *shown = parent.findChild<LoginPromptDialog *>();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->windowTitle(), "Server Login");
        shown->answerEdits()[0]->setText("123456");
        if (answering)
            shown->continueButton()->click();
        else
            shown->reject();
        ASSERT_TRUE(waitUntil([&] { return answers.has_value(); }));
        EXPECT_EQ(*answers, answering ? std::optional<QStringList>(QStringList{"123456"}) : std::nullopt);
    }
}
