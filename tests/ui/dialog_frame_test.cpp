/*
 * Builds a closable dialog with two fields and a button, then checks where the focus starts and
 * walks on with Tab, noting the object name at each stop.
 */
#include "ui/dialog_frame.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(DialogFrame, AClosableDialogStartsOnItsFirstFieldAndTabSkipsTheTitlesClose)
{
    QDialog dialog;
    QVBoxLayout *column = makeClosableDialogColumn(&dialog, QStringLiteral("Title"), 400);
    auto *first = new QLineEdit;
    auto *second = new QLineEdit;
    column->addWidget(first);
    column->addWidget(second);
    auto *save = new QPushButton(QStringLiteral("Save"));
    column->addLayout(makeDialogButtons(&dialog, {save}));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    EXPECT_EQ(dialog.focusWidget(), first);
    QStringList visited;
    for (int i = 0; i < 5; ++i) {
        // The key goes to whichever widget has the focus now. Five presses are more than the three
        // controls added here, so the walk comes round again.
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        visited.append(dialog.focusWidget()->objectName());
    }
    EXPECT_FALSE(visited.contains(QStringLiteral("dialogClose"))) << visited.join(QLatin1Char(',')).toStdString();
}
