/*
 * Drives the devices panel and the add-device dialog through their widgets against the cloud
 * process of the base fixture. Set-up puts two machines on the account and fetches the list before
 * it builds the panel; one test then renames and removes them, the other has a key generated.
 * shownNames reads what the panel's view holds, cloudNames asks the cloud afresh. The panel
 * follows a change with a delay, so the tests wait on the panel first and compare the cloud after
 * that.
 */
#include "forwarding_flow_fixture.h"
#include "features/forwarding/add_device_dialog.h"
#include "features/forwarding/machines_panel.h"
#include "features/forwarding/rename_device_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include "tooltip_text.h"

namespace {

// The devices panel and the add-device dialog on the real cloud; the devices are put on
// the account by its local admin, as a joined device would be.
struct DevicesFlow : ForwardingFlow {
    MachinesPanel *panel = nullptr;

    void SetUp() override
    {
        ForwardingFlow::SetUp();
        // An ASSERT that fails in the base SetUp only returns from that function. Without this
        // check the lines below would go on and dereference d while it is still null.
        if (HasFatalFailure())
            return;
        for (const auto &[id, name] : {std::pair{"m-1", "alpha"}, std::pair{"m-2", "beta"}})
            cloud.admin("/machines", {{"email", kEmail}, {"id", id}, {"name", name},
                                      {"ipAddresses", QJsonArray{QString("100.64.0.%1").arg(id[2])}}, {"os", "linux"}});
        runTask(own().machines().fetch());
        panel = new MachinesPanel(*d, &window);
        panel->resize(window.size());
        panel->show();
    }

    QStringList shownNames()
    {
        QStringList names;
        for (const RecordEntry &entry : panel->view()->records().entries())
            names.append(entry.title);
        return names;
    }
    // Calls the item's callback directly, without opening a menu. An unknown machine or label
    // fails the test but does not stop it.
    void chooseFromMenu(const QString &machineId, const QString &label)
    {
        for (const Machine &machine : own().machines().state())
            if (machine.id == machineId)
                for (const ContextMenuItem &item : panel->menuItems(machine))
                    if (item.label == label)
                        return item.onTap();
        ADD_FAILURE() << "no menu item " << label.toStdString();
    }
    QStringList cloudNames()
    {
        QStringList names;
        for (const QJsonValue &machine : runTask(api().getList("/machines")))
            names.append(machine["name"].toString());
        return names;
    }
};

} // namespace

TEST_F(DevicesFlow, DevicesAreRenamedAndRemovedThroughTheirMenu)
{
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList({"alpha", "beta"}); })) << shownNames().join(',').toStdString();

    chooseFromMenu("m-1", "Edit");
    auto *dialog = waitForChild<RenameDeviceDialog>(&window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->nameInput()->text(), "alpha");
    dialog->nameInput()->setText("   ");
    dialog->save();
    EXPECT_TRUE(dialog->isVisible()) << "a blank name does nothing";
    // The blanks around the name must be trimmed. The new name also moves the row: the ids alone
    // would give gamma, beta, but beta, gamma is expected.
    dialog->nameInput()->setText("  gamma ");
    dialog->findChild<QPushButton *>("saveButton")->click();
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList({"beta", "gamma"}); }, kPatienceMs));
    EXPECT_EQ(cloudNames(), QStringList({"beta", "gamma"}));

    chooseFromMenu("m-2", "Remove");
    // Looked up by object name, since other dialogs under the window are QDialogs too.
    QDialog *question = waitForChild<QDialog>(&window, "confirmDialog");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->findChild<QLabel *>("confirmMessage")->text(), "Remove \"beta\" from your network?");
    question->findChild<QPushButton *>("confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList({"gamma"}); }, kPatienceMs));
    EXPECT_EQ(cloudNames(), QStringList({"gamma"}));
}

TEST_F(DevicesFlow, TheAddDeviceDialogShowsAKeyAndItsCommandReadyToCopy)
{
    AddDeviceDialog dialog(*d, &window);
    dialog.show();
    dialog.generateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog.showsKey(); }, kPatienceMs)) << dialog.errorText()->text().toStdString();
    // The key and the command field each have a child called value, so the search goes through the
    // field first.
    const QString key = tooltipText(dialog.findChild<QWidget *>("keyField")->findChild<QLabel *>("value"));
    const QString command = tooltipText(dialog.findChild<QWidget *>("cmdField")->findChild<QLabel *>("value"));
    EXPECT_FALSE(key.isEmpty());
    EXPECT_TRUE(command.endsWith("--auth-key=" + key)) << command.toStdString();
    // Only the start is compared, as the rest depends on when the test runs.
    EXPECT_TRUE(dialog.findChild<QLabel *>("expiresText")->text().startsWith("Expires: 20"));
    // The narrower, taller key page is centred over the window like the first page.
    EXPECT_LE((dialog.geometry().center() - window.mapToGlobal(window.rect().center())).manhattanLength(), 2)
        << dialog.geometry().x() << "," << dialog.geometry().y();

    dialog.findChild<QWidget *>("cmdField")->findChild<QToolButton *>("copyButton")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), command);
    EXPECT_EQ(dialog.copiedField(), "cmd");
    EXPECT_TRUE(waitUntil([&] { return !dialog.copiedField(); }, 5000)) << "the check mark goes after 2 s";
}
