/*
 * Runs the database assistant against local test servers for Gemini, OpenAI and Ollama, first the
 * service alone and then the panel on top of it. A test sets a server's handler, sends a question,
 * and then looks at the recorded request, the returned text or the failure shown. Service calls
 * are run to their end with runTask. The panel returns at once and finishes on the event loop, so
 * its tests wait until sending() is false before they look at messages, labels or keyboard focus.
 */
#include "features/database_tools/assistant/database_ai_panel.h"
#include "features/database_tools/assistant/database_ai_service.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "provider_stand_in.h"
#include "test_loop.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Member order matters: the servers are declared before the service, so they are already
// constructed when its initializer asks for their base addresses. Ollama is not passed to the
// service, because its address travels in each configuration.
struct Providers {
    ProviderStandIn gemini;
    ProviderStandIn openAi;
    ProviderStandIn ollama;
    DatabaseAiService service{gemini.baseUrl(), openAi.baseUrl()};

    AiProviderConfig config(AiProviderType provider, const QString &key, const QString &endpoint = {}) const
    {
        AiProviderConfig config = AiProviderConfig::blank(provider);
        config.apiKey = key;
        config.model = QStringLiteral("m-1");
        // The Ollama address is filled in for every provider. That does no harm to the other two,
        // whose requests go to the addresses given to the service.
        config.endpointUrl = endpoint.isEmpty() ? ollama.baseUrl() : endpoint;
        config.configured = true;
        return config;
    }
};

// The schema has a line break and an indent to show that it reaches the prompt unchanged. The last
// value is empty, which the prompt shows as "(none)".
const DatabaseAiContext kContext{DatabaseEngine::postgresql, "public\n  orders", "SELECT 1", ""};

// Builds count question and answer pairs, so the list is twice as long as count: exchanges(2)
// gives q1, a1, q2, a2.
QList<DatabaseAiMessage> exchanges(int count)
{
    QList<DatabaseAiMessage> messages;
    for (int i = 1; i <= count; ++i) {
        messages.append({"user", QStringLiteral("q%1").arg(i)});
        messages.append({"assistant", QStringLiteral("a%1").arg(i)});
    }
    return messages;
}

// Runs the task to its end and returns the text a user would see for its failure. A successful
// answer is thrown away and replaced by a fixed marker, which lets a table of cases expect success
// as well.
QString failureOf(QCoro::Task<QString> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception &failure) {
        return failureText(failure);
    }
    return QStringLiteral("(no failure)");
}

// A body that is not a JSON object gives an empty object, so lookups in it come back undefined and
// the comparison fails without a crash.
QJsonObject bodyOf(const ProviderStandIn::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

TEST(DatabaseAiService, SystemPromptDescribesTheEngineAndContext)
{
    // The whole prompt is compared, so a change to its wording, its sections or their order has to
    // be made here too.
    EXPECT_EQ(kContext.toSystemPrompt(),
              "You are the SQL and database assistant inside Tarvex. The active engine is PostgreSQL. Use only syntax "
              "supported by this engine. Prefer read-only queries. Clearly warn before destructive or schema-changing "
              "statements. Never invent tables or columns that are absent from the supplied schema. Return executable "
              "SQL in fenced sql blocks when SQL is requested.\n\nSchema:\npublic\n  orders\n\nCurrent editor SQL:\n"
              "SELECT 1\n\nLatest result context:\n(none)");
    // An editor holding only spaces is treated like an empty one, and the engine appears under its
    // display name.
    const DatabaseAiContext blankEditor{DatabaseEngine::sqlServer, "", "  ", "r"};
    EXPECT_TRUE(blankEditor.toSystemPrompt().contains("engine is SQL Server."));
    EXPECT_TRUE(blankEditor.toSystemPrompt().contains("Current editor SQL:\n(empty)\n"));
}

TEST(DatabaseAiService, EachProviderGetsItsRequestWithTheLatestTwelveMessages)
{
    Providers p;
    // Each server answers with its own letter, so the returned text also proves which provider was
    // asked.
    p.openAi.handler = [](const auto &) { return ProviderStandIn::openAiReply("o"); };
    p.gemini.handler = [](const auto &) { return ProviderStandIn::geminiReply("g"); };
    p.ollama.handler = [](const auto &) { return ProviderStandIn::ollamaReply("l"); };

    // Seven exchanges make 14 messages, two more than are sent along. The key and the question
    // carry outer spaces that must be gone from the request.
    EXPECT_EQ(runTask(p.service.send(p.config(AiProviderType::openai, " sk-1 "), kContext, exchanges(7), " next? ")), "o");
    const ProviderStandIn::Request &openAi = p.openAi.requests.at(0);
    EXPECT_EQ(openAi.target, "/v1/chat/completions");
    EXPECT_EQ(openAi.headers.value("authorization"), "Bearer sk-1");
    EXPECT_EQ(openAi.headers.value("content-type"), "application/json");
    // Borrows Qt's JSON escaping for the prompt: a one-element array is written compactly as
    // ["..."], then mid(1) and chopped(1) take off the two brackets and leave the quoted string.
    QByteArray expected = "{\"model\":\"m-1\",\"messages\":[{\"role\":\"system\",\"content\":" +
                          QJsonDocument(QJsonArray{kContext.toSystemPrompt()}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + "}";
    // i is the position among the 14 messages, counted from 1. Odd positions are questions: 3
    // gives (3+1)/2 = 2, so q2. Position 4 gives 5/2 = 2, so a2, and 14 gives a7.
    for (int i = 3; i <= 14; ++i)
        expected += QStringLiteral(",{\"role\":\"%1\",\"content\":\"%2%3\"}")
                        .arg(i % 2 ? "user" : "assistant", i % 2 ? "q" : "a")
                        .arg((i + 1) / 2)
                        .toUtf8();
    expected += ",{\"role\":\"user\",\"content\":\"next?\"}]}";
    // Compared byte for byte, so the order of the keys counts as well as their values.
    EXPECT_EQ(openAi.body, expected) << "the oldest exchange is left out";

    EXPECT_EQ(runTask(p.service.send(p.config(AiProviderType::gemini, " g-key "), kContext, {}, "first")), "g");
    const ProviderStandIn::Request &gemini = p.gemini.requests.at(0);
    EXPECT_EQ(gemini.target, "/v1beta/models/m-1:generateContent") << "the key is never in the address";
    EXPECT_EQ(gemini.headers.value("x-goog-api-key"), "g-key");
    EXPECT_FALSE(gemini.headers.contains("authorization"));
    // Gemini gets the conversation as one text: the system prompt, then each message after a blank
    // line with its speaker in front.
    const QString prompt = bodyOf(gemini)["contents"][0]["parts"][0]["text"].toString();
    EXPECT_EQ(prompt, kContext.toSystemPrompt() + "\n\nUser: first") << "a first question has two entries";

    // Slashes at the end of a configured endpoint are dropped; otherwise the target below would
    // start with extra ones.
    const AiProviderConfig ollama = p.config(AiProviderType::ollama, "", p.ollama.baseUrl() + "//");
    EXPECT_EQ(runTask(p.service.send(ollama, kContext, exchanges(1), "more")), "l");
    const ProviderStandIn::Request &local = p.ollama.requests.at(0);
    EXPECT_EQ(local.target, "/api/generate");
    EXPECT_FALSE(local.headers.contains("authorization")) << "no key, no header";
    EXPECT_EQ(bodyOf(local)["prompt"].toString(), kContext.toSystemPrompt() + "\n\nUser: q1\n\nAssistant: a1\n\nUser: more");
    // A missing key would be undefined, which is not equal to false, so this also proves that the
    // key is sent. Without it Ollama streams its answer in pieces, and the reply would not be one
    // JSON object.
    EXPECT_EQ(bodyOf(local)["stream"], QJsonValue(false));
    // The second request to the same server is at index 1, because requests pile up over the whole
    // test.
    runTask(p.service.send(p.config(AiProviderType::ollama, "ol-key"), kContext, {}, "q"));
    EXPECT_EQ(p.ollama.requests.at(1).headers.value("authorization"), "Bearer ol-key");
}

TEST(DatabaseAiService, FailuresAreOursAndNeverShowTheAddress)
{
    Providers p;
    // An empty shown text means that only the start of the message is fixed, because the rest
    // carries a detail in parentheses.
    struct Case {
        const char *what;
        AiProviderType provider;
        ProviderStandIn::Answer answer;
        QString shown;
    };
    // The two Gemini replies without text differ on purpose: a candidate that has no content still
    // counts as an answer, while an empty candidate list is a failure. Content of the wrong type
    // is an invalid response and is not turned into text.
    const QList<Case> cases = {
        {"rate limited", AiProviderType::openai, {429, "{}"}, "OpenAI request failed (429)."},
        {"not JSON", AiProviderType::gemini, {200, "<html>busy</html>", "text/html"}, ""},
        {"not an object", AiProviderType::ollama, {200, "[1]"}, "Ollama returned an invalid response."},
        {"no answer path", AiProviderType::gemini, {200, "{\"candidates\":[{\"finishReason\":\"STOP\"}]}"}, "(no failure)"},
        {"empty candidates", AiProviderType::gemini, {200, "{\"candidates\":[]}"}, "Gemini returned no answer."},
        {"answer not text", AiProviderType::openai, {200, "{\"choices\":[{\"message\":{\"content\":5}}]}"},
         "OpenAI returned an invalid response."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All three servers get the same answer, so a case only has to name its provider. The
        // handler keeps its own copy of the answer and does not depend on the loop variable.
        for (ProviderStandIn *standIn : {&p.gemini, &p.openAi, &p.ollama})
            standIn->handler = [answer = c.answer](const auto &) { return answer; };
        const QString shown = failureOf(p.service.send(p.config(c.provider, "k"), kContext, {}, "q"));
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(shown.startsWith("Gemini returned an invalid response. (")) << qPrintable(shown);
        } else {
            EXPECT_EQ(shown, c.shown);
        }
        EXPECT_FALSE(shown.contains("127.0.0.1")) << qPrintable(shown);
    }
    // These are refused by the input alone. A key or a question made only of spaces counts as
    // missing.
    EXPECT_EQ(failureOf(p.service.send(p.config(AiProviderType::gemini, "  "), kContext, {}, "q")),
              "Gemini API key is not configured.");
    EXPECT_EQ(failureOf(p.service.send(p.config(AiProviderType::openai, ""), kContext, {}, "q")),
              "OpenAI API key is not configured.");
    EXPECT_EQ(failureOf(p.service.send(p.config(AiProviderType::openai, "k"), kContext, {}, "  ")),
              "Enter a database question.");

    const int before = int(p.gemini.requests.size());
    // The address is plain HTTP on another machine, where the key would travel unencrypted, so the
    // request is refused with the reason.
    const QString refused = failureOf(DatabaseAiService("http://192.0.2.1:9", "http://example.invalid")
                                          .send(p.config(AiProviderType::gemini, "secret"), kContext, {}, "q"));
    EXPECT_EQ(refused, "The Gemini API key is sent only over HTTPS or to this machine.");
    EXPECT_EQ(p.gemini.requests.size(), before);
    // The same rule holds for an endpoint from the user's own configuration, and the refusal may
    // not repeat its host.
    const QString ollamaRefused =
        failureOf(p.service.send(p.config(AiProviderType::ollama, "secret", "http://10.0.0.8:11434"), kContext, {}, "q"));
    EXPECT_FALSE(ollamaRefused.contains("10.0.0.8"));
    EXPECT_TRUE(ollamaRefused.contains("HTTPS")) << qPrintable(ollamaRefused);
}

TEST(DatabaseAiService, FindsTheSqlOfAnAnswer)
{
    // The first fence wins, and only an sql tag is removed, in either case; another tag stays in
    // the text, as "python" does. An empty fence gives an empty string, which is not the same as
    // no SQL. Without a fence the whole answer counts only if it starts like a statement, and
    // "Selection" must not pass for SELECT.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {"Try this:\n```sql\nSELECT 1;\n```\nand ```sql SELECT 2```", "SELECT 1;"},
        {"```SQL\n  select 2 \n```", "select 2"},
        {"```\nDELETE FROM t\n```", "DELETE FROM t"},
        {"```python\nprint(1)\n```", "python\nprint(1)"},
        {"``````", ""},
        {"  select * from t  ", "select * from t"},
        {"db.orders.find()", "db.orders.find()"},
        {"Selection of rows: SELECT 1", std::nullopt},
        {"You could run SELECT 1", std::nullopt},
    };
    for (const auto &[answer, sql] : cases)
        EXPECT_EQ(DatabaseAiService::extractSql(answer), sql) << qPrintable(answer);
}

TEST(DatabaseAiPanel, ConversesAndHandsSqlToTheScreenOnly)
{
    Providers p;
    p.openAi.handler = [](const auto &) { return ProviderStandIn::openAiReply("  ```sql\nSELECT 42\n```  "); };
    QStringList opened;
    QList<bool> sampleAsks;
    // The callbacks capture the two lists by reference, so the lists are declared before the panel
    // and outlive it. The false after them is the profile's permission to share sample rows.
    DatabaseAiPanel::Inputs inputs{p.config(AiProviderType::openai, "k"),
                                   [&](bool sample) {
                                       sampleAsks.append(sample);
                                       return kContext;
                                   },
                                   [&](const QString &sql) { opened.append(sql); },
                                   false,
                                   p.gemini.baseUrl(),
                                   p.openAi.baseUrl()};
    DatabaseAiPanel panel(inputs);
    panel.show();
    EXPECT_NE(panel.findChild<QLabel *>("emptyConversation"), nullptr);
    EXPECT_FALSE(panel.sampleRowsBox()->isEnabled());
    // setChecked works on a disabled box too, so the box is ticked here although the profile
    // forbids sample rows. The context callback must still be asked with false.
    panel.sampleRowsBox()->setChecked(true);
    panel.questionEdit()->setPlainText("  count orders  ");
    panel.findChild<QToolButton *>("send")->click();
    // The click returns while the request is still under way. By then the question has been taken,
    // the field emptied and input blocked until the answer arrives.
    EXPECT_TRUE(panel.sending());
    EXPECT_FALSE(panel.questionEdit()->isEnabled());
    EXPECT_TRUE(panel.questionEdit()->toPlainText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !panel.sending(); }));
    EXPECT_EQ(sampleAsks, QList<bool>{false}) << "sample rows are not allowed on this profile";
    // Both sides are stored without their outer spaces, while the fence stays in the stored
    // answer.
    EXPECT_EQ(panel.messages(), (QList<DatabaseAiMessage>{{"user", "count orders"}, {"assistant", "```sql\nSELECT 42\n```"}}));
    auto *open = panel.findChild<QPushButton *>("openSql");
    ASSERT_NE(open, nullptr);
    // The button hands over the SQL inside the fence, not the answer text that is stored with its
    // fence.
    open->click();
    EXPECT_EQ(opened, QStringList{"SELECT 42"});
    // The answer is drawn as the terminal assistant draws one: the fence is a code block.
    ASSERT_NE(panel.findChild<QLabel *>("codeText"), nullptr);
    EXPECT_EQ(panel.findChild<QLabel *>("codeText")->text(), "SELECT 42");
    for (const QLabel *label : panel.findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains("```")) << label->text().toStdString();

    p.openAi.handler = [](const auto &) { return ProviderStandIn::Answer{429, "{}"}; };
    panel.questionEdit()->setPlainText("again");
    // setPlainText leaves the cursor at the start, so End is needed for the new line to come after
    // "again" and not before it.
    QTest::keyClick(panel.questionEdit(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(panel.questionEdit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(panel.questionEdit()->toPlainText(), "again\n") << "Shift+Enter starts a new line";
    QTest::keyClick(panel.questionEdit(), Qt::Key_Tab);
    EXPECT_EQ(panel.questionEdit()->toPlainText(), "again\n") << "Tab moves on, typing nothing";
    // The key event is sent straight to the field, so it arrives there even though Tab has moved
    // the focus on.
    QTest::keyClick(panel.questionEdit(), Qt::Key_Return);
    EXPECT_TRUE(panel.sending()) << "Enter sends";
    ASSERT_TRUE(waitUntil([&] { return !panel.sending(); }));
    EXPECT_EQ(panel.errorText(), QString("OpenAI request failed (429)."));
    EXPECT_TRUE(panel.findChild<QLabel *>("errorLine")->isVisible());
    // Two messages from the first exchange plus the question that failed. Clearing then removes
    // both the messages and the error.
    EXPECT_EQ(panel.messages().size(), 3) << "the question stays without an answer";
    panel.clearConversation();
    EXPECT_TRUE(panel.messages().isEmpty());
    EXPECT_FALSE(panel.errorText());

    DatabaseAiPanel unconfigured({std::nullopt, {}, {}, true, {}, {}});
    EXPECT_NE(unconfigured.findChild<QLabel *>("noProvider"), nullptr);
}

// Text beside the code blocks stays the model's plain text: markup is never drawn as markup.
TEST(DatabaseAiPanel, AnswersShowCodeBlocksApartAndTheRestAsPlainText)
{
    Providers p;
    p.openAi.handler = [](const auto &) {
        // The second fence has no language tag and must still become a code block. The text pieces
        // lose the line breaks that bordered the fences, so the middle one is just "or".
        return ProviderStandIn::openAiReply("Two ways:\n- <b>join</b>\n```sql\nSELECT 1\n```\nor\n```\nSELECT 2\n```");
    };
    DatabaseAiPanel::Inputs inputs{p.config(AiProviderType::openai, "k"), [](bool) { return kContext; },
                                   [](const QString &) {}, false, p.gemini.baseUrl(), p.openAi.baseUrl()};
    DatabaseAiPanel panel(inputs);
    panel.show();
    panel.questionEdit()->setPlainText("how?");
    panel.findChild<QToolButton *>("send")->click();
    ASSERT_TRUE(waitUntil([&] { return !panel.sending(); }));
    QStringList code;
    for (const QLabel *label : panel.findChildren<QLabel *>("codeText"))
        code.append(label->text());
    EXPECT_EQ(code, (QStringList{"SELECT 1", "SELECT 2"}));
    QStringList texts;
    for (const QLabel *label : panel.findChildren<QLabel *>("messageText")) {
        // By default QLabel guesses the format and would draw <b> as bold, so plain text has to be
        // set on every message label.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains("Two ways:\n- <b>join</b>")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("or")) << texts.join('|').toStdString();
}

// The side panel is 340 px wide by default and 260 at its narrowest; its texts wrap there in
// every language instead of running past its edge.
TEST(DatabaseAiPanel, ItsNotesWrapAtTheNarrowestWidthInGerman)
{
    LocalizationScope german;
    // Set before the panel is built, so that its texts are German from the start.
    german.setLocale(QLocale(QLocale::German));
    Providers p;
    DatabaseAiPanel::Inputs inputs{p.config(AiProviderType::openai, "k"),
                                   [&](bool) { return kContext; },
                                   [&](const QString &) {},
                                   true,
                                   p.gemini.baseUrl(),
                                   p.openAi.baseUrl()};
    QWidget side;
    // A fixed width keeps the layout from growing to fit a long text, which would hide exactly the
    // overflow being looked for.
    side.setFixedWidth(260);
    auto *layout = new QVBoxLayout(&side);
    auto *panel = new DatabaseAiPanel(inputs);
    layout->addWidget(panel);
    side.show();
    // The layout has to settle first, because label sizes read before that are not the final ones.
    processEvents(10);
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        // Hidden and empty labels are passed over, since they have no text on the screen that
        // could be cut off.
        if (!label->isVisibleTo(panel) || label->text().isEmpty())
            continue;
        // Whole: on one line it fits, or it wraps onto as many lines as it needs.
        const bool whole = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                             : label->width() >= label->sizeHint().width();
        EXPECT_TRUE(whole) << qPrintable(label->text());
    }
}

// Enter sends and the field is disabled until the answer is in; then the keyboard is back in
// it for the next question, not in the editor beside the panel.
TEST(DatabaseAiPanel, TheKeyboardComesBackToTheQuestionWithTheAnswer)
{
    Providers p;
    p.openAi.handler = [](const auto &) { return ProviderStandIn::openAiReply("SELECT 1"); };
    DatabaseAiPanel::Inputs inputs{p.config(AiProviderType::openai, "k"),
                                   [&](bool) { return kContext; },
                                   [&](const QString &) {},
                                   false,
                                   p.gemini.baseUrl(),
                                   p.openAi.baseUrl()};
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *elsewhere = new QLineEdit;
    row->addWidget(elsewhere);
    auto *panel = new DatabaseAiPanel(inputs);
    row->addWidget(panel);
    // After the panel in the focus chain, as the SQL editor is on the screen.
    auto *editor = new QPlainTextEdit;
    // Placed leftmost, yet it joins the window last. Qt passes the focus along the chain when a
    // focused field is disabled, so this editor is where the keyboard could end up; the check that
    // it stays empty depends on that.
    row->insertWidget(0, editor);
    window.show();
    window.activateWindow();
    // Without an active window there is no focus widget to compare, so the test ends here if
    // activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    panel->questionEdit()->setFocus();
    QTest::keyClicks(panel->questionEdit(), "count orders");
    QTest::keyClick(panel->questionEdit(), Qt::Key_Return);
    ASSERT_TRUE(panel->sending());
    ASSERT_TRUE(waitUntil([&] { return !panel->sending(); }));
    EXPECT_EQ(QApplication::focusWidget(), panel->questionEdit());
    EXPECT_TRUE(editor->toPlainText().isEmpty());

    // Gone elsewhere while it waited: the keyboard stays there.
    QTest::keyClicks(panel->questionEdit(), "and now?");
    QTest::keyClick(panel->questionEdit(), Qt::Key_Return);
    ASSERT_TRUE(panel->sending());
    // The question field is disabled at this point and the user picks another field. The panel may
    // take the focus back only if nobody has moved it in the meantime.
    elsewhere->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !panel->sending(); }));
    EXPECT_EQ(QApplication::focusWidget(), elsewhere);
}

TEST(DatabaseAiPanel, AnAnswerAfterThePanelWentIsDropped)
{
    Providers p;
    // The server records the request but never answers, which keeps it open for as long as the
    // test needs.
    p.gemini.handler = [](const auto &) { return ProviderStandIn::Answer{.body = {}, .silent = true}; };
    auto *panel = new DatabaseAiPanel({p.config(AiProviderType::gemini, "k"), [](bool) { return kContext; }, {}, true,
                                       p.gemini.baseUrl(), p.openAi.baseUrl()});
    panel->questionEdit()->setPlainText("q");
    panel->send();
    // Waits until the request has reached the server, so that the panel is deleted with a request
    // under way and not before one started.
    ASSERT_TRUE(waitUntil([&] { return p.gemini.requests.size() == 1; }));
    delete panel;
    // Gives late callbacks 50 ms to run after the deletion. Nothing is compared: the test passes
    // when none of them touches the deleted panel.
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace
