#pragma once

// An owner and a member, each in an app instance of their own, on one local cloud inside the
// private test host (tests/support/host_fixture): the owner's host is the test host's sshd
// on 127.0.0.1:22, saved with the "tarvex-owner" account, whom sudo asks for the password.
#include "features/projects/access_progress.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "features/terminal/ssh_terminal_view.h"
#include "features/terminal/tabs_notifier.h"
#include "features/terminal/terminal_widget.h"
#include "features/workspaces/workspaces_notifier.h"
#include "host_fixture.h"
#include "inventory/account_lists.h"
#include "inventory/hosts_notifier.h"
#include "key_input.h"
#include "team_app.h"
#include "test_host_trust.h"
#include "ui/app_toast.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QPushButton>
#include <QWidgetAction>
#include <pwd.h>

constexpr int kRoadMs = 120000;
// The member's managed account on the host.
inline const QString kUser = QStringLiteral("trvx_max");

inline bool accountExists(const QString &name)
{
    return ::getpwnam(name.toLocal8Bit().constData()) != nullptr;
}

// The host's own answer: a command run as root inside the test host.
inline QString hostShell(const QString &script)
{
    QProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Presses the enabled button of that object name (or accessible name) in the dialog; the
// newest one, as buttons of a part drawn again may still await their deletion.
inline void press(QWidget *dialog, const QString &name)
{
    const QList<QAbstractButton *> buttons = dialog->findChildren<QAbstractButton *>();
    for (auto it = buttons.crbegin(); it != buttons.crend(); ++it) {
        QAbstractButton *button = *it;
        if ((button->objectName() == name || button->accessibleName() == name) && button->isVisibleTo(dialog)
            && button->isEnabled()) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << name.toStdString();
}

// Whether a sub-dialog closed and the dialog under it took its result (a dialog's result
// lands a turn of the event loop after it closes).
inline bool closes(QDialog *dialog)
{
    const QPointer<QDialog> watched(dialog);
    const bool closed = waitUntil([&] { return !watched || !watched->isVisible(); });
    processEvents();
    return closed;
}

// A member's terminal on a host of their list, in a view as the workspace shows it.
struct MemberTerminal {
    MemberTerminal(TeamApp &app, const Host &host) : tabs(app.container->tabsProvider())
    {
        AppContainer &c = *app.container;
        if (c.workspacesProvider().state().workspaces.isEmpty())
            runTask(c.workspacesProvider().create("Ops"));
        runTask(tabs.connectHost(host, c.workspacesProvider().state().workspaces.first().id));
        EXPECT_TRUE(waitUntil([&] { return !tabs.state().tabs.isEmpty() && tabs.state().tabs.last().sessionId
                                           && tabs.state().tabs.last().credentials; },
                              kRoadMs));
        view = std::make_unique<SshTerminalView>(
            tabs.state().tabs.last(),
            TerminalViewDependencies{tabs, c.settingsProvider(), c.localPtyServiceProvider(), c.knownHostsServiceProvider(),
                                     c.logServiceProvider(), urls, c.hostTerminalLayoutProvider(), c.sftpPreferencesProvider(),
                                     c.terminalServicesProvider(), c.accountListsProvider().snippets(), false},
            SshTerminalView::Actions{});
        view->resize(900, 520);
        view->show();
    }
    ~MemberTerminal()
    {
        view.reset();
        tabs.clear();
        processEvents();
    }

    QString screen() const { return view->terminal()->visibleLines().join('\n'); }
    // The connection ended under the open view (the host ended the session).
    bool ended() const
    {
        return waitUntil([&] {
            const SshTerminalConnection::Status status = view->connection().status();
            return status == SshTerminalConnection::Status::Disconnected || status == SshTerminalConnection::Status::Error;
        }, kRoadMs);
    }
    bool waitFor(const QString &text, int from = 0) const
    {
        return waitUntil([&] { return screen().indexOf(text, from) >= 0; }, kRoadMs);
    }
    void type(const QString &line) const
    {
        view->terminal()->setFocus();
        for (const QChar c : line)
            pressKey(view->terminal(), Qt::Key_unknown, QString(c));
        pressKey(view->terminal(), Qt::Key_Return, QStringLiteral("\r"));
    }

    TabsNotifier &tabs;
    RecordingUrlLauncher urls;
    std::unique_ptr<SshTerminalView> view;
};

class TeamRoad : public ::testing::Test {
protected:

    void SetUp() override
    {
        cloud.start();
        owner = std::make_unique<TeamApp>(cloud, "Olga", "olga@example.com");
        member = std::make_unique<TeamApp>(cloud, "Max", "max@example.com");
        project = TeamProject::make(*owner, *member, "Infra");
        trustTestHost(owner->container->knownHostsServiceProvider(), host.nopasswd(), kRoadMs);
        trustTestHost(member->container->knownHostsServiceProvider(), host.nopasswd(), kRoadMs);
        const HostAccount login = host.owner();
        const EncryptedHostCredentials sealed = owner->crypto().encryptHostCredentials(
            {{"password", login.password}, {"privateKey", QJsonValue()}, {"passphrase", QJsonValue()}}, owner->vaultKey());
        hostId = runTask(owner->api().post("/hosts", QJsonObject{{"label", "lab"},
                                                                 {"hostname", "127.0.0.1"},
                                                                 {"port", 22},
                                                                 {"username", login.name},
                                                                 {"remote_os", "linux"},
                                                                 {"encrypted_blob", sealed.encryptedBlob},
                                                                 {"nonce", sealed.nonce},
                                                                 {"encrypted_host_key", sealed.encryptedHostKey}}))
                     .value("id")
                     .toInteger();
        panel = owner->openPanel();
        ASSERT_TRUE(waitUntil([&] { return panel->projects().size() == 1; }, TeamApp::kPatienceMs));
        runTask(panel->selectProject(panel->projects().first()));
        runTask(panel->openMemberAccess(project.member));
        ASSERT_TRUE(waitUntil([&] { return panel->findChild<QPushButton *>("addAccess") != nullptr; }));
    }

    void TearDown() override
    {
        team_ui::closeDialogs();
        for (QWidget *toast : AppToast::entries())
            delete toast;
    }

    // The confirm dialog of a card action, answered yes.
    static void confirm()
    {
        QDialog *question = team_ui::waitForDialog("confirmDialog");
        ASSERT_NE(question, nullptr);
        press(question, "confirmButton");
    }

    // The page's host grant as the owner's app holds it.
    std::optional<QJsonObject> grant() const
    {
        const QList<QJsonObject> grants = panel->grants("hosts");
        return grants.isEmpty() ? std::nullopt : std::optional<QJsonObject>(grants.first());
    }
    QString grantStatus() const { return grant() ? grant()->value("status").toString() : QString(); }

    // A card button pressed as the page's list view presses it.
    void pressCard(const QString &action)
    {
        ASSERT_TRUE(grant());
        emit panel->accessCards()->buttonPressed(QStringLiteral("hosts:%1").arg(grant()->value("id").toInteger()), action);
    }

    // The progress dialog of the running action, once it has finished; its step rows are
    // kept in `steps` ("label ok" / "label failed").
    QDialog *finishedProgress()
    {
        QDialog *found = nullptr;
        waitUntil([&] {
            found = nullptr;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<AccessProgressDialog *>(widget); dialog && dialog->isVisible())
                    found = dialog;
            return found && team_ui::visibleChild<QPushButton>(found, "closeProgress");
        }, kRoadMs);
        steps.clear();
        if (found)
            for (QWidget *row : found->findChildren<QWidget *>("stepRow"))
                steps << team_ui::labelTexts(row).join(' ');
        return found;
    }
    void closeProgress(QDialog *progress)
    {
        if (progress)
            press(progress, "closeProgress");
        processEvents();
    }

    // The member's team host of this grant, once the member's list has it.
    std::optional<Host> memberHost(int timeoutMs = TeamApp::kPatienceMs)
    {
        std::optional<Host> found;
        waitUntil([&] {
            for (const Host &h : member->container->accountListsProvider().hosts().state())
                if (h.isTeamHost)
                    found = h;
            return found.has_value();
        }, timeoutMs);
        return found;
    }
    bool memberListsNoTeamHost()
    {
        return waitUntil([&] {
            const QList<Host> &hosts = member->container->accountListsProvider().hosts().state();
            return std::none_of(hosts.cbegin(), hosts.cend(), [](const Host &h) { return h.isTeamHost; });
        }, TeamApp::kPatienceMs);
    }

    // The test host's sshd stopped as a crashed or stopped service would be, and back.
    void stopSshd() { hostShell("kill $(cat '" + host.path("sshd.pid") + "'); sleep 0.2"); }
    void startSshd()
    {
        hostShell("/usr/sbin/sshd -f '" + host.path("sshd_config") + "' -E '" + host.path("sshd.log") + "'");
        ASSERT_TRUE(waitUntil([] {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", TestHost::kSshPort);
            return probe.waitForConnected(200);
        }));
    }

    QStringList toasts() const
    {
        QStringList texts;
        for (QWidget *toast : AppToast::entries())
            texts << team_ui::labelTexts(toast);
        return texts;
    }

    TestHost host;
    CloudProcess cloud;
    std::unique_ptr<TeamApp> owner;
    std::unique_ptr<TeamApp> member;
    TeamProject project;
    qint64 hostId = 0;
    ProjectsPanel *panel = nullptr;
    QStringList steps;
};
