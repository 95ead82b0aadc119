#include "features/terminal/commands_sheet.h"

#include "test_loop.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(CommandsSheet, AKeySendsItsComposedBytesOnceAndClosesTheSheet)
{
    QList<QByteArray> sent;
    CommandsSheet sheet([&](const QByteArray &bytes) { sent.append(bytes); });
    sheet.show();
    sheet.findChild<QPushButton *>(QStringLiteral("modifier-Ctrl"))->click();
    sheet.findChild<QPushButton *>(QStringLiteral("modifier-Alt"))->click();
    EXPECT_TRUE(sheet.armedLine()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.armedLine()->text(), QStringLiteral("Ctrl + Alt — press a key"));
    sheet.findChild<QPushButton *>(QStringLiteral("sheetKey-c"))->click();
    EXPECT_EQ(sent, QList<QByteArray>{QByteArray("\x1b\x03")});
    EXPECT_FALSE(sheet.isVisible());

    CommandsSheet fresh([&](const QByteArray &bytes) { sent.append(bytes); });
    EXPECT_FALSE(fresh.modifiers().any()) << "modifiers start off each time the sheet opens";
    fresh.show();
    fresh.close();
    EXPECT_EQ(sent.size(), 1) << "closing without a key sends nothing";
}

} // namespace
