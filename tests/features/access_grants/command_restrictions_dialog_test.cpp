#include "features/access_grants/command_restrictions_dialog.h"
#include "test_loop.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <gtest/gtest.h>

// The owner reads, where the restrictions are set, that the app's gate guides members and
// that the host's own account is what binds them.
TEST(CommandRestrictionsDialogTest, SaysTheRestrictionsGuideMembersAndAreNoBoundary)
{
    QWidget parent;
    parent.resize(1000, 700);
    auto shown = showCommandRestrictionsDialog(&parent, CommandRestrictions{}, QStringLiteral("Ubuntu"));
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = parent.findChild<QDialog *>(QStringLiteral("commandRestrictionsDialog"));
        return dialog && dialog->isVisible();
    }));
    auto *note = dialog->findChild<QLabel *>(QStringLiteral("commandRestrictionsGuideOnly"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("not a security boundary"))) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(QStringLiteral("sudo rules"))) << note->text().toStdString();
    dialog->reject();
    EXPECT_EQ(runTask(std::move(shown)), std::nullopt);
}
