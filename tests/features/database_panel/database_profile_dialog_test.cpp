/*
 * Drives the connection profile dialog through its own widgets and checks the field messages, the
 * profile it builds and what reaches the test cloud. Apart from one test of the plain form
 * functions, the tests open a dialog on the fixture's window, fill its editors and then call save,
 * testConnection or buildProfile, or press the matching key. Field checks answer at once, while a
 * save or a connection test that passes them ends later from the event loop. Those tests therefore
 * wait for a toast, a re-enabled button or the dialog's disappearance before they read results. A
 * successful save can delete the dialog, so its raw pointer must not be used afterwards.
 */
#include "features/database_services/profiles/database_lists.h"
#include "database_panel_fixture.h"
#include "database_servers.h"
#include "features/database_workspace/panel/database_profile_dialog.h"
#include "features/database_workspace/panel/database_profile_form.h"
#include "inventory_ui/group_dialog.h"
#include "ui/form_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

namespace form = database_profile_form;

namespace {

struct ProfileDialogTest : DatabaseWidgetTest {
    DatabaseProfileDialog *open(std::optional<DatabaseProfile> profile = std::nullopt)
    {
        auto *dialog = new DatabaseProfileDialog(dependencies(), std::move(profile), &window);
        // Closing deletes the dialog, so a test that saves successfully watches it through a
        // QPointer and tests that for null before asking isVisible.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return dialog;
    }
    static std::optional<QString> errorOf(DatabaseProfileDialog *dialog, QWidget *editor)
    {
        // The editor has to belong to one of the dialog's fields, because the field found for it
        // is dereferenced without a check.
        return dialog->fieldOf(editor)->error();
    }
    static QLineEdit *parameter(DatabaseProfileDialog *dialog, const QString &key)
    {
        // The cast gives null for an editor of another kind, such as the combo box behind
        // "tlsmin". Callers use the result unchecked, so the key must name a text parameter of the
        // engine currently chosen.
        return qobject_cast<QLineEdit *>(dialog->parameterEditor(key));
    }
};

TEST(ProfileFormTest, IntegerTextsAndFieldChecks)
{
    // Covers both ends of the 64-bit range and one step past the top, which must give no value
    // instead of wrapping round. A sign may stand before a hex prefix, so "-0x10" is -16, but "0x"
    // without digits is no number. The last text is a digit outside ASCII and is refused too.
    const struct {
        QString text;
        std::optional<qint64> value;
    } integers[] = {
        {"42", 42}, {"+7", 7}, {"-1", -1}, {"0x1F", 31}, {"-0x10", -16}, {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()}, {"9223372036854775808", std::nullopt},
        {"", std::nullopt}, {"abc", std::nullopt}, {"1.5", std::nullopt}, {"0x", std::nullopt}, {"٣", std::nullopt},
    };
    for (const auto &c : integers)
        EXPECT_EQ(form::parseInteger(c.text), c.value) << c.text.toStdString();

    // The values stand in order for the label, whether text is required, whether it must be an
    // integer, the lower and upper bounds, and the greatest length. With both bounds the message
    // names a range, as for the port; with the lower one alone it says "or greater", as for the
    // timeout.
    const form::FieldRule port{"Port", true, true, 1, 65535};
    const form::FieldRule timeout{"Connection timeout (seconds)", false, true, 0};
    const form::FieldRule name{"Connection name", true, false, {}, {}, 100};
    // Blanks at the ends don't count: " 5432 " passes as a number, and 100 letters between two
    // spaces pass a limit of 100 although the text holds 102 characters. An empty timeout still
    // fails, since a numeric field needs a number even when it isn't marked as required.
    const struct {
        form::FieldRule rule;
        QString text;
        std::optional<QString> error;
    } checks[] = {
        {port, "0", "Enter a value from 1 to 65535"},
        {port, "65536", "Enter a value from 1 to 65535"},
        {port, "-1", "Enter a value from 1 to 65535"},
        {port, "  ", "Port is required"},
        {port, "abc", "Enter a valid number"},
        {port, " 5432 ", std::nullopt},
        {timeout, "", "Enter a valid number"},
        {timeout, "-5", "Enter 0 or greater"},
        {timeout, "0", std::nullopt},
        {name, QString(101, 'n'), "Enter 100 characters or fewer"},
        {name, " " + QString(100, 'n') + " ", std::nullopt},
    };
    for (const auto &c : checks)
        EXPECT_EQ(form::fieldError(c.text, c.rule), c.error) << c.rule.label.toStdString() << " " << c.text.toStdString();

    // Statements are joined one to a line, and a missing final ";" is added: "SET a" gains one
    // while "SET c;" doesn't get a second.
    EXPECT_EQ(form::initQueriesText({"SET a", "SET b;  ", "SET c;"}), "SET a;\nSET b;  \nSET c;")
        << "a final \";\" followed by blanks is kept as it is";
}

TEST_F(ProfileDialogTest, ANewProfileStartsAsMySqlAndSavingAtOnceNeedsTheDatabaseName)
{
    DatabaseProfileDialog *dialog = open();
    EXPECT_EQ(dialog->engine(), DatabaseEngine::mysql);
    EXPECT_EQ(dialog->hostEdit()->text(), "127.0.0.1");
    EXPECT_EQ(dialog->portEdit()->text(), "3306");
    EXPECT_EQ(dialog->initQueriesEdit()->toPlainText(),
              "SET NAMES utf8mb4;\nSET CHARACTER SET utf8mb4;\nSET character_set_connection=utf8mb4;\n"
              "SET sql_mode = 'STRICT_ALL_TABLES';");
    EXPECT_EQ(dialog->parameterKeys(), QStringList{"database"});
    EXPECT_FALSE(dialog->sshSwitch()->isChecked());
    EXPECT_EQ(dialog->sshPortEdit()->text(), "22");

    // With the name filled in, the database name is the one thing left to complain about, so the
    // error can be tied to that field.
    dialog->nameEdit()->setText("Local");
    dialog->save();
    QLineEdit *database = parameter(dialog, "database");
    EXPECT_EQ(errorOf(dialog, database), "Database name is required");
    EXPECT_EQ(errorOf(dialog, dialog->nameEdit()), std::nullopt);
    // The checks run inside save itself, so a refused save has already left the button usable when
    // the call returns.
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    // Key events take the same path as a user's typing, which is what has to clear the message.
    QTest::keyClicks(database, "app");
    EXPECT_EQ(errorOf(dialog, database), std::nullopt) << "the next edit clears the message";
    EXPECT_TRUE(f.cloud.seen("POST", "/databases").isEmpty());

    // 65536 is one past the highest port, and testConnection must apply the same field rules as
    // save.
    dialog->portEdit()->setText("65536");
    dialog->testConnection();
    EXPECT_EQ(errorOf(dialog, dialog->portEdit()), "Enter a value from 1 to 65535");
    EXPECT_TRUE(dialog->testButton()->isEnabled()) << "a test that fails its checks never starts";
}

TEST_F(ProfileDialogTest, SwitchingEnginesResetsPortStatementsParametersAndTunnel)
{
    DatabaseProfileDialog *dialog = open();
    // The name belongs to no engine, so it serves as the value that has to survive each switch
    // below.
    dialog->nameEdit()->setText("Keep me");
    dialog->sshSwitch()->setChecked(true);
    // isVisibleTo asks whether the widget would show inside the dialog, so the answer doesn't
    // depend on the window really being on screen.
    EXPECT_TRUE(dialog->sshHostEdit()->isVisibleTo(dialog));
    dialog->changeEngine(DatabaseEngine::sqlite);
    EXPECT_FALSE(dialog->hostEdit()->isVisibleTo(dialog));
    EXPECT_FALSE(dialog->passwordEdit()->isVisibleTo(dialog));
    EXPECT_TRUE(dialog->fileEdit()->isVisibleTo(dialog));
    // An engine without a port leaves the field empty; it doesn't show 0 or the previous engine's
    // 3306.
    EXPECT_EQ(dialog->portEdit()->text(), "");
    EXPECT_EQ(dialog->initQueriesEdit()->toPlainText(), "PRAGMA temp_store = MEMORY;\nPRAGMA journal_mode = MEMORY;");
    EXPECT_TRUE(dialog->parameterKeys().isEmpty());
    // The tunnel was switched on above. Hiding the switch alone would leave an enabled tunnel on a
    // database that is a local file.
    EXPECT_FALSE(dialog->sshSwitch()->isChecked());
    EXPECT_FALSE(dialog->sshSwitch()->isVisibleTo(dialog));
    dialog->save();
    EXPECT_EQ(errorOf(dialog, dialog->fileEdit()), "Database file is required");
    EXPECT_EQ(errorOf(dialog, dialog->hostEdit()), std::nullopt) << "hidden fields are not checked";

    // Coming from SQLite shows that the hidden network fields return with the new engine's
    // defaults, not with what they held under MySQL.
    dialog->changeEngine(DatabaseEngine::postgresql);
    EXPECT_EQ(dialog->portEdit()->text(), "5432");
    EXPECT_EQ(dialog->initQueriesEdit()->toPlainText(), "SET client_encoding = 'UTF8';");
    EXPECT_EQ(dialog->parameterKeys(), (QStringList{"database", "connectTimeout", "queryTimeout"}));
    EXPECT_EQ(parameter(dialog, "database")->text(), "postgres");
    EXPECT_EQ(parameter(dialog, "connectTimeout")->text(), "10");
    EXPECT_EQ(parameter(dialog, "queryTimeout")->text(), "600");
    EXPECT_EQ(dialog->nameEdit()->text(), "Keep me");

    // An edited statement makes a reset visible: if choosing the current engine again loaded the
    // defaults, this text would be lost.
    dialog->initQueriesEdit()->setPlainText("SET search_path = app;");
    dialog->changeEngine(DatabaseEngine::postgresql);
    EXPECT_EQ(dialog->initQueriesEdit()->toPlainText(), "SET search_path = app;") << "the same engine changes nothing";
    // The timeout has no upper bound, so the message is the "or greater" form and not a range.
    parameter(dialog, "connectTimeout")->setText("-5");
    dialog->save();
    EXPECT_EQ(errorOf(dialog, parameter(dialog, "connectTimeout")), "Enter 0 or greater");
}

// A file's browse button stands level with the input it fills, not with its label, and stays
// there while the field's error shows below the input.
TEST_F(ProfileDialogTest, BrowseButtonsStandLevelWithTheirInputs)
{
    DatabaseProfileDialog *dialog = open();
    dialog->changeEngine(DatabaseEngine::sqlite);
    // Compares the vertical centres of the input and its button. Pending events are handled first,
    // because a changed layout or a new error line moves the widgets from the event loop. Both
    // positions are mapped to the dialog, since the two widgets may have different parents.
    const auto level = [&](QLineEdit *input, const char *button) {
        processEvents();
        auto *browse = dialog->findChild<QPushButton *>(QLatin1String(button));
        if (!browse || !browse->isVisible())
            return ::testing::AssertionFailure() << button << " is not shown";
        const QRect field(input->mapTo(dialog, QPoint()), input->size());
        const QRect pressed(browse->mapTo(dialog, QPoint()), browse->size());
        // Two pixels of difference are allowed for rounding and unequal heights: centres at 100
        // and 102 count as level, 100 and 103 don't.
        if (std::abs(field.center().y() - pressed.center().y()) > 2)
            return ::testing::AssertionFailure() << button << " at y " << pressed.center().y() << ", its input at " << field.center().y();
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(level(dialog->fileEdit(), "browseDatabaseFile"));
    dialog->save();
    // Without an error on show, the second comparison would merely repeat the first, so the test
    // stops here if none appeared.
    ASSERT_TRUE(errorOf(dialog, dialog->fileEdit()).has_value());
    EXPECT_TRUE(level(dialog->fileEdit(), "browseDatabaseFile")) << "with the error shown";
}

TEST_F(ProfileDialogTest, EditingKeepsWhatTheDialogDoesNotShow)
{
    // Fills the profile with values that a careless rebuild from the visible fields would drop,
    // such as history, saved queries, active schemas and an unusual parameter value.
    DatabaseProfile stored;
    stored.id = "17";
    stored.engine = DatabaseEngine::sqlServer;
    stored.name = "Reports";
    stored.host = "sql.lan";
    stored.port = 1433;
    stored.description = "nightly";
    // "1.4" isn't what the combo box ends up showing, which is "1.0", so the stored value and the
    // visible one differ. That difference is what the later checks rely on.
    stored.parameters = {{"database", "reports"}, {"tlsmin", "1.4"}, {"appName", "tarvex"}};
    stored.initQueries = {};
    stored.createdAt = QDateTime(QDate(2024, 5, 1), QTime(8, 0));
    stored.queryHistory = {DatabaseQueryHistoryRecord{.id = "h1", .sql = "select 1"}};
    stored.savedQueries = {DatabaseSavedQuery{.id = "q1", .name = "one", .sql = "select 1"}};
    stored.activeSchemas = {"dbo"};
    stored.sshTunnel = DatabaseSshTunnel{.enabled = false, .host = "bastion", .username = "ops"};
    DatabaseProfileDialog *dialog = open(stored);
    EXPECT_EQ(dialog->initQueriesEdit()->toPlainText(), "") << "a stored empty list is no call for the defaults";
    auto *tls = qobject_cast<QComboBox *>(dialog->parameterEditor("tlsmin"));
    ASSERT_NE(tls, nullptr);
    EXPECT_EQ(tls->currentText(), "1.0");
    EXPECT_EQ(dialog->sshPortEdit()->text(), "22");

    // Nothing has been edited yet, so any difference from the stored profile would be the dialog's
    // own doing.
    DatabaseProfile built = dialog->buildProfile();
    EXPECT_EQ(built.parameters.value("tlsmin"), "1.4") << "unchosen, the stored value stays";
    EXPECT_EQ(built.parameters.value("appName"), "tarvex");
    EXPECT_EQ(built.parameters.value("encrypt"), "true") << "the engine's defaults fill the missing keys";
    // Each comparison is done beforehand and paired with a name, so a failure says which field was
    // lost without having to print whole records.
    for (const auto &[key, kept] : std::initializer_list<std::pair<const char *, bool>>{
             {"id", built.id == stored.id}, {"createdAt", built.createdAt == stored.createdAt},
                                   {"history", built.queryHistory == stored.queryHistory},
                                   {"savedQueries", built.savedQueries == stored.savedQueries},
                                   {"activeSchemas", built.activeSchemas == stored.activeSchemas},
                                   {"description", built.description == stored.description}})
        EXPECT_TRUE(kept) << key;
    tls->setCurrentIndex(3);
    // Qt emits activated for a choice made by the user and not for setCurrentIndex, so the test
    // emits it itself. It is this signal that marks the value as chosen and lets "1.3" replace the
    // stored "1.4".
    emit tls->activated(3);
    EXPECT_EQ(dialog->buildProfile().parameters.value("tlsmin"), "1.3");

    // A new profile gets a random UUID, whereas the edited one above keeps its "17". The form is
    // still blank here, which shows that buildProfile works without the field checks that save
    // makes first.
    const DatabaseProfile fresh = open()->buildProfile();
    EXPECT_EQ(QUuid::fromString(fresh.id).version(), QUuid::Random);
}

TEST_F(ProfileDialogTest, TheTunnelKeepsOnlyTheChosenMethodsSecrets)
{
    DatabaseProfileDialog *dialog = open();
    // Fields of both sign-in methods are filled before the first build, so each build has a secret
    // of the other method that it must leave out.
    dialog->sshSwitch()->setChecked(true);
    dialog->sshHostEdit()->setText(" bastion.lan ");
    dialog->sshUsernameEdit()->setText("ops");
    dialog->sshPasswordEdit()->setText(" ssh pw ");
    dialog->keyPathEdit()->setText("/keys/id_ed25519");
    dialog->passphraseEdit()->setText("phrase");
    // Password sign-in is the starting method. The tunnel is optional in the profile and is
    // dereferenced here, so the dialog has to supply one.
    DatabaseSshTunnel tunnel = *dialog->buildProfile().sshTunnel;
    EXPECT_EQ(tunnel.password, " ssh pw ") << "secrets are kept as typed";
    EXPECT_EQ(tunnel.privateKeyPath, std::nullopt);
    EXPECT_EQ(tunnel.privateKeyPassphrase, std::nullopt);

    dialog->sshAuthBox()->setCurrentIndex(1);
    // As with the TLS list, setting the index from code doesn't count as a user's choice, so the
    // signal is sent by hand.
    emit dialog->sshAuthBox()->activated(1);
    EXPECT_FALSE(dialog->sshPasswordEdit()->isVisibleTo(dialog));
    tunnel = *dialog->buildProfile().sshTunnel;
    EXPECT_EQ(tunnel.authMethod, DatabaseSshAuthMethod::privateKey);
    EXPECT_EQ(tunnel.password, std::nullopt) << "a password typed before the switch is not saved";
    EXPECT_EQ(tunnel.privateKeyPath, "/keys/id_ed25519");
    EXPECT_EQ(tunnel.privateKeyPassphrase, "phrase");

    // A tunnel that is switched off stays in the profile with its host, so turning it on again
    // needs no retyping. Its unreadable port "ssh" becomes 22 instead of spoiling the build. The
    // host typed as " bastion.lan " comes out trimmed, unlike the password.
    dialog->sshSwitch()->setChecked(false);
    dialog->sshPortEdit()->setText("ssh");
    tunnel = *dialog->buildProfile().sshTunnel;
    EXPECT_FALSE(tunnel.enabled);
    EXPECT_EQ(tunnel.host, "bastion.lan");
    EXPECT_EQ(tunnel.port, 22);
}

TEST_F(ProfileDialogTest, SavingSealsTheProfileAndAFailureKeepsTheDialog)
{
    DatabaseProfileDialog *dialog = open();
    dialog->changeEngine(DatabaseEngine::postgresql);
    dialog->nameEdit()->setText(" Orders ");
    dialog->usernameEdit()->setText("app");
    dialog->passwordEdit()->setText("pg-secret-123");

    // The test cloud refuses the calls listed here by method and path until the list is cleared.
    f.cloud.failing = {"POST /databases"};
    dialog->save();
    // The button is disabled before save returns, so a second click can't start another save while
    // the first is under way.
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_EQ(toastTexts().last(), "The cloud refused this.");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    // The name is still shown with its blanks: trimming happens in the profile that is built, not
    // in the editor, so a failure leaves the user's text alone.
    EXPECT_EQ(dialog->nameEdit()->text(), " Orders ");

    f.cloud.failing.clear();
    // The dialog deletes itself on closing, and the QPointer then turns null where the raw pointer
    // would dangle.
    QPointer<DatabaseProfileDialog> alive = dialog;
    dialog->save();
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    const QList<HttpResponder::Request> posts = f.cloud.seen("POST", "/databases");
    // The refused request was recorded too, so the first attempt and the retry make two.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_FALSE(posts.last().body.contains("pg-secret-123")) << "the password leaves the device sealed";
    EXPECT_FALSE(posts.last().body.contains("Orders"));
    EXPECT_TRUE(lastBody("POST", "/databases").contains("encrypted_blob"));
    // Besides the upload, the list held in memory must now have the profile in readable form, with
    // " Orders " trimmed and the password intact.
    const QList<DatabaseProfile> profiles = f.container->features().object<DatabaseLists>().databaseProfiles().state().profiles;
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_EQ(profiles.first().name, "Orders");
    EXPECT_EQ(profiles.first().password, "pg-secret-123");
}

TEST_F(ProfileDialogTest, EnterInAFieldSavesAndOpensNoOtherDialog)
{
    DatabaseProfileDialog *dialog = open();
    // PostgreSQL comes with its database name filled in, so the connection name is all this save
    // still needs.
    dialog->changeEngine(DatabaseEngine::postgresql);
    dialog->nameEdit()->setText("Orders");
    QPointer<DatabaseProfileDialog> alive = dialog;
    dialog->nameEdit()->setFocus();
    // In a QDialog, Enter can press a push button that takes the default role. Were the new group
    // button to take it, this key would open a group dialog instead of saving.
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    EXPECT_EQ(f.cloud.seen("POST", "/databases").size(), 1);
    EXPECT_TRUE(f.cloud.seen("POST", "/databases/groups").isEmpty());
    EXPECT_EQ(window.findChild<GroupDialog *>(), nullptr) << "Enter opened the new group dialog";
}

TEST_F(ProfileDialogTest, ALockedVaultRefusesTheSaveInAToast)
{
    DatabaseProfileDialog *dialog = open();
    dialog->nameEdit()->setText("Local");
    // MySQL requires a database name. Filling it lets the field checks pass, so the refusal can
    // come from the locked vault alone.
    parameter(dialog, "database")->setText("app");
    f.lockVault();
    dialog->save();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    // The profile has to be sealed before it is sent, so a locked vault must stop the save before
    // any request goes out.
    EXPECT_TRUE(f.cloud.seen("POST", "/databases").isEmpty());
}

TEST_F(ProfileDialogTest, AGroupMadeFromTheDialogIsChosen)
{
    f.cloud.add("/databases/groups", {{"name", "Prod"}, {"color", "#ef4444"}});
    // The groups are fetched before the dialog opens, so its list starts with two entries: "No
    // group" and "Prod".
    runTask(f.container->features().object<DatabaseLists>().databaseGroups().fetch());
    DatabaseProfileDialog *dialog = open();
    EXPECT_EQ(dialog->groupBox()->count(), 2);
    EXPECT_EQ(dialog->groupBox()->currentText(), "No group");
    dialog->newGroupButton()->click();
    auto *groupDialog = waitForChild<GroupDialog>(dialog);
    ASSERT_NE(groupDialog, nullptr);
    groupDialog->nameEdit()->setText("Staging");
    groupDialog->saveButton()->click();
    // The group is created asynchronously, so the wait ends when the new name becomes the current
    // choice, not when the button is clicked.
    ASSERT_TRUE(waitUntil([&] { return dialog->groupBox()->currentText() == "Staging"; }));
    // The id comes from the cloud's own record, which proves that the profile refers to the stored
    // group and not just to an entry with the right text.
    const qint64 id = f.cloud.records["/databases/groups"].last()["id"].toInteger();
    EXPECT_EQ(dialog->buildProfile().groupId, id);
    EXPECT_EQ(dialog->groupBox()->count(), 3);
}

// The names of the widgets Tab visits, from the engine list on.
QStringList tabOrder(DatabaseProfileDialog *dialog)
{
    QStringList names;
    QWidget *widget = dialog->engineBox();
    // Qt's focus chain is a ring, so the walk ends when it is back at the engine list. The test
    // sits at the bottom because the starting widget is also the end marker and would otherwise
    // stop the loop before its first step.
    do {
        // The chain also holds labels, hidden fields and disabled buttons, which Tab passes over,
        // so they are filtered out here.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(dialog) && widget->isEnabled())
            names.append(widget->objectName());
        widget = widget->nextInFocusChain();
    } while (widget != dialog->engineBox());
    return names;
}

TEST_F(ProfileDialogTest, TabVisitsTheEnginesParametersBetweenTheCredentialsAndTheGroup)
{
    DatabaseProfileDialog *dialog = open();
    EXPECT_EQ(dialog->focusWidget(), dialog->engineBox()) << "the keyboard starts on the first field";
    const QString queries = dialog->initQueriesEdit()->toPlainText();
    QTest::keyClick(dialog->initQueriesEdit(), Qt::Key_Tab);
    EXPECT_EQ(dialog->initQueriesEdit()->toPlainText(), queries) << "Tab leaves the statements, typing nothing";
    // These are object names. The parameter editors carry their keys as object names, which is why
    // parameterKeys can be set between the two lists below.
    const QStringList head{"database-engine-selector", "connectionName", "host", "port", "username", "password"};
    const QStringList tail{"groupList", "newGroupButton", "sshTunnelSwitch", "initQueries", "testButton",
                           "cancelButton", "saveButton"};
    EXPECT_EQ(tabOrder(dialog), head + QStringList{"database"} + tail);
    for (const DatabaseEngine engine : {DatabaseEngine::postgresql, DatabaseEngine::sqlServer}) {
        dialog->changeEngine(engine);
        QCoreApplication::processEvents(); // the new fields show from the event loop
        // With a single parameter, a wrong order among the parameters couldn't show.
        ASSERT_GT(dialog->parameterKeys().size(), 1) << "the engines chosen here have several parameters";
        EXPECT_EQ(tabOrder(dialog), head + dialog->parameterKeys() + tail) << database_engine::label(engine).toStdString();
    }
}

TEST_F(ProfileDialogTest, AFailingTestShowsItsResultAndFreesTheButton)
{
    // A server that takes the connection and says nothing keeps the test busy until it hangs
    // up; a refused port could answer before the dialog is looked at.
    QTcpServer silent;
    // No port is given, so the system picks a free one, which the dialog is told below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    DatabaseProfileDialog *dialog = open();
    dialog->changeEngine(DatabaseEngine::postgresql);
    dialog->nameEdit()->setText("Nowhere");
    dialog->hostEdit()->setText("127.0.0.1");
    dialog->portEdit()->setText(QString::number(silent.serverPort()));
    // From the keyboard: Space on the focused button.
    dialog->testButton()->setFocus();
    QTest::keyClick(dialog->testButton(), Qt::Key_Space);
    EXPECT_FALSE(dialog->testButton()->isEnabled());
    EXPECT_EQ(dialog->testButton()->text(), "Testing...");
    EXPECT_TRUE(dialog->saveButton()->isEnabled()) << "a test leaves saving possible";
    // Qt moves the focus on when a focused widget is disabled. If it landed on Cancel, the next
    // Space would close the dialog in the middle of the test.
    EXPECT_NE(dialog->focusWidget(), dialog->cancelButton()) << "the busy button hands the keyboard to no other button";
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    // The server is the socket's parent and would delete it as well. Declared after the server,
    // this pointer is destroyed first, so the socket is freed once.
    std::unique_ptr<QTcpSocket> accepted(silent.nextPendingConnection());
    silent.close(); // a second try of the client is refused
    accepted->abort();
    ASSERT_TRUE(waitUntil([&] { return dialog->testButton()->isEnabled(); }, 30000));
    EXPECT_EQ(dialog->focusWidget(), dialog->testButton()) << "the keyboard is back where it pressed";
    EXPECT_TRUE(dialog->testResultLabel()->isVisibleTo(dialog));
    EXPECT_FALSE(dialog->testResultLabel()->text().isEmpty());
    // A successful result begins with "Connected", so this tells a reported failure from a false
    // success.
    EXPECT_FALSE(dialog->testResultLabel()->text().startsWith("Connected"));
    EXPECT_TRUE(f.cloud.seen("POST", "/databases").isEmpty()) << "a tested profile is not stored";

    dialog->changeEngine(DatabaseEngine::mysql);
    EXPECT_FALSE(dialog->testResultLabel()->isVisibleTo(dialog)) << "another engine drops the old result";
}

TEST_F(ProfileDialogTest, APostgreSqlProfileTestsAgainstTheServerAndSaves)
{
    DatabaseServers &servers = DatabaseServers::shared();
    DatabaseProfileDialog *dialog = open();
    dialog->changeEngine(DatabaseEngine::postgresql);
    dialog->nameEdit()->setText("Local PostgreSQL");
    dialog->portEdit()->setText(QString::number(servers.pgPort()));
    dialog->usernameEdit()->setText(DatabaseServers::kUser);
    dialog->passwordEdit()->setText(servers.password());
    parameter(dialog, "database")->setText(DatabaseServers::kDatabase);
    dialog->testConnection();
    // testConnection disables the button before it returns, so this wait can't succeed before the
    // attempt has ended. A failed field check would leave the button enabled, and the text check
    // below would then catch it.
    ASSERT_TRUE(waitUntil([&] { return dialog->testButton()->isEnabled(); }, 60000));
    QLabel *result = dialog->testResultLabel();
    EXPECT_TRUE(result->text().startsWith("Connected: PostgreSQL 15")) << result->text().toStdString();
    // The result text has just changed, so the layout is brought up to date before the height is
    // read. Otherwise the label could still have its earlier size.
    dialog->layout()->activate();
    EXPECT_GE(result->height(), result->heightForWidth(result->width()))
        << "the server's whole version line shows, wrapped: " << result->text().toStdString();

    QPointer<DatabaseProfileDialog> alive = dialog;
    dialog->save();
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    const QList<DatabaseProfile> profiles = f.container->features().object<DatabaseLists>().databaseProfiles().state().profiles;
    ASSERT_EQ(profiles.size(), 1);
    // The port was typed as text and has to come back as the number the server listens on.
    EXPECT_EQ(profiles.first().port, servers.pgPort());
    EXPECT_EQ(profiles.first().initQueries, QStringList{"SET client_encoding = 'UTF8';"});
    // The body is searched for the password's UTF-8 bytes, the form in which it would stand there
    // if it had been sent unsealed.
    EXPECT_FALSE(f.cloud.seen("POST", "/databases").last().body.contains(servers.password().toUtf8()));
}

} // namespace
