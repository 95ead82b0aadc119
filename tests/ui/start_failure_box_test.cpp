#include "ui/start_window.h"

#include "test_loop.h"

#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <gtest/gtest.h>

// The path comes from the environment or the file system and the reason from the loader:
// a name that looks like a tag must read as it is, not turn the sentence into markup.
TEST(StartFailureBox, ShowsThePathAndTheLoadersWordsAsTheyAre)
{
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tarvex"));
    const QString text = QStringLiteral("<b>/opt/<i>x</i>/libtarvex-program.so</b>: cannot open shared object file");
    QMessageBox *box = makeStartFailureBox(&window, text);
    box->show();
    const QLabel *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Tarvex"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
}
