/*
 * Runs the forwarding panel end to end: rules are made in the dialog, stored on the cloud, started
 * over the real sshd and probed with sockets that must reach an echo server. PanelFlow wraps the
 * user's steps, such as adding, starting, choosing from the menu and confirming, and the tests
 * chain them. Results are checked in the cloud's stored rules, in the panel's rows and in the
 * runner that holds the live forwards. These change one after another and not at once, so a test
 * waits for the one it needs before its next step.
 */
#include "forwarding_flow_fixture.h"
#include "features/forwarding/port_forward_dialog.h"
#include "features/forwarding/port_forwarding_panel.h"
#include "tcp_peers.h"
#include "host_keys/host_key_dialog.h"
#include "l10n/localization_scope.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// The forwarding panel on the real cloud and sshd: rules added through the rule dialog,
// started and stopped with the row's button, changed, copied and deleted through its menu.
struct PanelFlow : ForwardingFlow {
    PortForwardingPanel *panel = nullptr;
    // The target of each rule made here; a line that comes back has passed through the forward.
    TargetServer echo;

    void SetUp() override
    {
        ForwardingFlow::SetUp();
        // As d may still be null after a failed base SetUp, no panel is built then.
        if (HasFatalFailure())
            return;
        panel = new PortForwardingPanel(*d, &window);
        panel->resize(window.size());
        panel->show();
    }

    // Adds a local rule through the dialog; answers its id.
    qint64 addLocalRule(const QString &label, int localPort)
    {
        // The call returns with the dialog still open, which is what lets the code below fill it
        // in.
        panel->addRule();
        PortForwardDialog *dialog = waitForChild<PortForwardDialog>(&window);
        // An id of 0 stands for failure, and callers check for an id above 0.
        if (!dialog)
            return 0;
        dialog->findChild<QLineEdit *>("labelInput")->setText(label);
        auto *host = dialog->findChild<QComboBox *>("hostInput");
        // The host is chosen by its id. If it were not in the list, findData would give -1 and the
        // box would be left without a choice.
        host->setCurrentIndex(host->findData(hostId));
        dialog->findChild<QLineEdit *>("localPortInput")->setText(QString::number(localPort));
        dialog->findChild<QLineEdit *>("remoteHostInput")->setText("127.0.0.1");
        dialog->findChild<QLineEdit *>("remotePortInput")->setText(QString::number(echo.port()));
        const QPointer<PortForwardDialog> open(dialog);
        dialog->findChild<QPushButton *>("saveButton")->click();
        // The panel loads the rules again once the dialog has closed.
        qint64 id = 0;
        // The new rule is recognised by its label alone, so labels must differ within a test. If
        // the time runs out, id is still 0.
        waitUntil([&] {
            for (const QJsonObject &row : own().portForwarding().state())
                if (row["label"] == label)
                    id = row["id"].toInteger();
            return id > 0;
        }, kPatienceMs);
        return id;
    }

    // A missing row gives an empty object, whose fields read as 0 or false. Conditions inside
    // waitUntil can therefore ask for a field before the row exists.
    QJsonObject displayRow(qint64 id)
    {
        for (const QJsonObject &row : panel->displayRows())
            if (row["id"].toInteger() == id)
                return row;
        return {};
    }
    // Reads the entry the view holds, which can lag behind the rule list; nullopt means the row is
    // not there yet.
    std::optional<RecordEntry> rowEntry(qint64 id)
    {
        const QModelIndex index = panel->view()->indexOf(PortForwardingPanel::ruleKey(id));
        if (!index.isValid())
            return std::nullopt;
        return panel->view()->records().entry(index.row());
    }
    // The row's start or stop button, as drawn.
    std::optional<RecordAction> toggle(qint64 id)
    {
        const std::optional<RecordEntry> entry = rowEntry(id);
        return entry ? entry->action : std::nullopt;
    }
    // A real mouse click on the middle of the button. Start and stop share this one button, so the
    // effect depends on whether the rule is running, and the row must already be drawn.
    void pressToggle(qint64 id)
    {
        QTest::mouseClick(panel->view()->viewport(), Qt::LeftButton, {},
                          panel->view()->partsOf(PortForwardingPanel::ruleKey(id)).action.center());
    }

    // Presses the row's start button and trusts the host key when asked.
    bool start(qint64 id)
    {
        if (!toggle(id))
            return false;
        pressToggle(id);
        // Either event ends the wait: the forward runs at once, or the host key question appears.
        // Waiting for the forward alone would use up the whole limit while the question stands
        // open.
        waitUntil([&] { return runner().isRunning(id) || window.findChild<HostKeyDialog *>(); }, kPatienceMs);
        if (HostKeyDialog *question = window.findChild<HostKeyDialog *>()) {
            question->connectButton()->click();
            hostKeyAsked = true;
        }
        return waitUntil([&] { return runner().isRunning(id); }, kPatienceMs);
    }

    // The items are built from the row as it is shown now, so a change must have reached
    // displayRow before its menu is used.
    void chooseFromMenu(qint64 id, const QString &label)
    {
        for (const ContextMenuItem &item : panel->menuItems(displayRow(id)))
            if (item.label == label)
                return item.onTap();
        ADD_FAILURE() << "no menu item " << label.toStdString();
    }
    // A failed ASSERT leaves only this helper; the calling test goes on to its own next check.
    void confirm()
    {
        QDialog *question = waitForChild<QDialog>(&window, "confirmDialog");
        ASSERT_TRUE(question);
        question->findChild<QPushButton *>("confirmButton")->click();
    }

    // Sends a line through the forward at the port and expects it back from the echo target.
    bool carries(int port)
    {
        Peer peer(port);
        if (!peer.connected())
            return false;
        peer.socket.write("ping\n");
        // TCP may deliver the line in pieces, so the wait is for the whole of it.
        return waitUntil([&] { return peer.received == "ping\n"; }, kPatienceMs);
    }
    // The counterpart of carries: the connection must end without a single byte received.
    bool refuses(int port)
    {
        Peer peer(port);
        return peer.closedByPeer() && peer.received.isEmpty();
    }

    // Set by start and not cleared again; each test begins with a new fixture and so with false.
    bool hostKeyAsked = false;
};

} // namespace

TEST_F(PanelFlow, ARuleAddedInTheDialogStartsCarriesAndStops)
{
    // The English text has to be there first, or the German one would not prove a switch.
    ASSERT_TRUE(waitUntil([&] {
        const QList<QLabel *> labels = panel->findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == "No port forwarding rules yet."; });
    }));
    // The empty text follows a language switch.
    LocalizationScope::current().setLocale(QLocale(QLocale::German));
    EXPECT_TRUE(waitUntil([&] {
        const QList<QLabel *> labels = panel->findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(),
                           [](QLabel *l) { return l->text() == "Noch keine Portweiterleitungsregeln."; });
    }));
    // The tooltips below are compared in English.
    LocalizationScope::current().setLocale(QLocale(QLocale::English));
    const int port = freePort();
    const qint64 id = addLocalRule("web", port);
    ASSERT_GT(id, 0);
    // The account is new for each test, so the first rule is the one just added.
    const QJsonObject stored = cloudRules()[0].toObject();
    EXPECT_FALSE(stored.contains("remote_port")) << "the target is only in the sealed part";

    // addLocalRule returns once the rule is in the app's list; the row with its button may come
    // later.
    ASSERT_TRUE(waitUntil([&] { return toggle(id).has_value(); }));
    EXPECT_TRUE(rowEntry(id)->subtitle.endsWith(QString("localhost:%1 → 127.0.0.1:%2").arg(port).arg(echo.port())));
    EXPECT_EQ(toggle(id)->toolTip, "Start");
    ASSERT_TRUE(start(id));
    EXPECT_TRUE(hostKeyAsked) << "the host key was put to the user";
    // The runner can be ahead of the drawn row, so the button is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return toggle(id) && toggle(id)->toolTip == "Stop"; }));
    EXPECT_EQ(rowEntry(id)->dot, QColor("#51CF66")) << "the running colour";
    EXPECT_TRUE(carries(port));

    pressToggle(id);
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(id); }, kPatienceMs));
    EXPECT_TRUE(refuses(port)) << "the listener is closed";
    ASSERT_TRUE(waitUntil([&] { return toggle(id) && toggle(id)->toolTip == "Start"; }));
}

// A keyboard user stays where they were: Escape gives the keys back to the empty state's add
// button, and the first rule saved hands them to the list that took its place.
TEST_F(PanelFlow, TheKeysComeBackToTheAddButtonOrTheListThatReplacedIt)
{
    // Another control of the window, where the keys would fall when the panel let them go.
    QPushButton other("Ask AI", &window);
    other.show();
    // QApplication::focusWidget gives null while no window of the app is active, so the focus
    // checks need this.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Finds the button anew on each call, because the panel may rebuild it. The cast gives both
    // returns the same type, which the lambda's deduced return type requires.
    auto addButton = [&] {
        const QList<QPushButton *> buttons = panel->findChildren<QPushButton *>("addRuleButton");
        for (QPushButton *button : buttons)
            if (button->isVisible())
                return button;
        return static_cast<QPushButton *>(nullptr);
    };
    ASSERT_TRUE(waitUntil([&] { return addButton() != nullptr; }));
    // A QPointer becomes null when its button is deleted, and that is how the rebuild is noticed
    // below.
    const QPointer<QPushButton> opener = addButton();
    opener->setFocus();
    QTest::keyClick(opener, Qt::Key_Space);
    QPointer<PortForwardDialog> dialog = waitForChild<PortForwardDialog>(&window);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // The dialog may be hidden or already deleted; both count as closed.
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
    // The rules are loaded again once it has closed, and the empty state is built anew.
    ASSERT_TRUE(waitUntil([&] { return !opener; }));
    // The focus widget is checked for null first, because with no focus and no button the
    // comparison would be null with null and pass.
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget() == addButton(); }))
        << "cancelled: has it " << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "nobody");

    ASSERT_GT(addLocalRule("web", freePort()), 0);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == panel->view(); }))
        << "saved: has it " << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "nobody");
}

TEST_F(PanelFlow, SaveKeepsTheRunningForwardAndSaveAndRestartMovesIt)
{
    const int first = freePort();
    const qint64 id = addLocalRule("api", first);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitUntil([&] { return toggle(id).has_value(); }));
    ASSERT_TRUE(start(id));

    // Asked for only now, when the first forward already holds its port, so the two numbers
    // differ.
    const int second = freePort();
    // Changes the local port in the dialog and saves with the named button. The ASSERTs inside
    // return from the lambda only, not from the test.
    const auto editTo = [&](int port, const char *button) {
        chooseFromMenu(id, "Edit");
        PortForwardDialog *dialog = waitForChild<PortForwardDialog>(&window);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(dialog->findChild<QPushButton *>("saveRestartButton")) << "offered for a running rule";
        dialog->findChild<QLineEdit *>("localPortInput")->setText(QString::number(port));
        // The dialog may be deleted when it closes, so the wait below cannot use the plain
        // pointer.
        const QPointer<PortForwardDialog> open(dialog);
        dialog->findChild<QPushButton *>(button)->click();
        ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }, kPatienceMs));
    };

    editTo(second, "saveButton");
    // The row shows the stored rule with the new port, while the live forward still listens on the
    // old one.
    ASSERT_TRUE(waitUntil([&] { return displayRow(id)["local_port"].toInt() == second; }, kPatienceMs));
    EXPECT_TRUE(runner().isRunning(id));
    EXPECT_TRUE(carries(first)) << "Save leaves the old forward running";
    EXPECT_TRUE(refuses(second));

    bool stopped = false;
    QObject::connect(&runner(), &Notifier::changed, panel, [&] { stopped = stopped || !runner().isRunning(id); });
    editTo(second, "saveRestartButton");
    // The old forward is running before the restart, so isRunning alone would be true at once. A
    // stop must have been seen as well.
    ASSERT_TRUE(waitUntil([&] { return stopped && runner().isRunning(id); }, kPatienceMs));
    EXPECT_TRUE(refuses(first)) << "restarted: the old listener is gone";
    EXPECT_TRUE(carries(second)) << "restarted with the new port";

    pressToggle(id);
    // The edit dialog is opened only after the stop, as the restart button depends on whether the
    // rule runs.
    ASSERT_TRUE(waitUntil([&] { return !runner().isRunning(id); }, kPatienceMs));
    chooseFromMenu(id, "Edit");
    PortForwardDialog *dialog = waitForChild<PortForwardDialog>(&window);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->findChild<QPushButton *>("saveRestartButton")) << "not for a rule that is not running";
    dialog->findChild<QPushButton *>("cancelButton")->click();
}

TEST_F(PanelFlow, ACopyKeepsOnlyTheWritableFieldsAndDeleteStopsTheForwardFirst)
{
    const int port = freePort();
    const qint64 id = addLocalRule("db", port);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitUntil([&] { return toggle(id).has_value(); }));
    ASSERT_TRUE(start(id));
    // The rule must show as active before it is copied, or the check that the copy lacks this
    // field would prove nothing.
    ASSERT_TRUE(displayRow(id)["active"].toBool());

    chooseFromMenu(id, "Duplicate");
    confirm();
    ASSERT_TRUE(waitUntil([&] { return cloudRules().size() == 2; }, kPatienceMs));
    QJsonObject original;
    QJsonObject copy;
    // The conditional picks the variable to assign to: the row with the known id goes to original,
    // the other one to copy.
    for (const QJsonValue &value : cloudRules())
        (value["id"].toInteger() == id ? original : copy) = value.toObject();
    EXPECT_EQ(copy["label"], "db (Copy)");
    // The sealed blob, its nonce and its key must be taken over together and unchanged, since the
    // copy is opened with them.
    for (const char *kept : {"type", "host_id", "local_port", "encrypted_blob", "nonce", "encrypted_port_forward_key"})
        EXPECT_EQ(copy[QLatin1String(kept)], original[QLatin1String(kept)]) << kept;
    // These are fields of the shown row, such as the running state and the unsealed target, and
    // must not reach the cloud.
    for (const char *dropped : {"active", "decrypt_error", "remote_host", "remote_port", "bind_address"})
        EXPECT_FALSE(copy.contains(QLatin1String(dropped))) << dropped;
    const qint64 copyId = copy["id"].toInteger();
    // Until the copy is listed and opened its remote port reads as 0, so the wait covers both.
    ASSERT_TRUE(waitUntil([&] { return displayRow(copyId)["remote_port"].toInt() == echo.port(); }, kPatienceMs))
        << "the copy opens with the same vault";

    chooseFromMenu(id, "Delete");
    confirm();
    ASSERT_TRUE(waitUntil([&] { return cloudRules().size() == 1; }, kPatienceMs));
    // Checked without a wait: once the rule is gone from the cloud, its forward must already have
    // stopped.
    EXPECT_FALSE(runner().isRunning(id));
    EXPECT_TRUE(refuses(port));
    EXPECT_EQ(cloudRules()[0].toObject()["id"].toInteger(), copyId);
}

TEST_F(PanelFlow, TheAppEndsForwardsWhenTheCloudRemovesTheirRulesAndOnSignOut)
{
    const int first = freePort();
    const int second = freePort();
    const qint64 a = addLocalRule("a", first);
    const qint64 b = addLocalRule("b", second);
    ASSERT_TRUE(a > 0 && b > 0);
    ASSERT_TRUE(waitUntil([&] { return toggle(a).has_value() && toggle(b).has_value(); }));
    ASSERT_TRUE(start(a));
    ASSERT_TRUE(start(b));
    // The removal is announced as an event, so the app's socket has to be connected before it is
    // sent.
    ASSERT_TRUE(waitUntil([&] { return container->wsServiceProvider().status() == ws_status::kConnected; }, kPatienceMs));

    // The cloud says the host's rules were removed: its forwards end at once.
    cloud.admin("/events", {{"email", kEmail},
                            {"event", QJsonObject{{"type", "port-forwarding-rules-removed"}, {"hostId", hostId},
                                                  {"hostLabel", "lab"}, {"count", 2}}}});
    // An empty state means that both forwards have ended, not only the first.
    ASSERT_TRUE(waitUntil([&] { return runner().state().isEmpty(); }, kPatienceMs));
    EXPECT_TRUE(refuses(first));

    // A sign-out ends whatever runs.
    ASSERT_TRUE(start(a));
    // There is no wait after this: when the logout task finishes, the forwards must already be
    // gone.
    runTask(container->authProvider().logout(), kPatienceMs);
    EXPECT_TRUE(runner().state().isEmpty());
    EXPECT_TRUE(refuses(first));
}
