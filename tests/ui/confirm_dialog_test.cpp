/*
 * Checks that a confirm dialog shows its whole question and obeys the keyboard as soon as it
 * opens. Long words get invisible break points from breakableText() so that they can wrap, and the
 * tests strip those again to compare with the original. The dialogs are opened without blocking,
 * so the test itself can measure them or send keys.
 */
#include "screenshot.h"
#include "ui/breakable_text.h"
#include "ui/confirm_dialog.h"

#include "test_loop.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

QString withoutBreaks(QString text)
{
    // U+200B is the zero-width space that marks a possible break. The parameter is a copy, so the
    // caller's text stays as it was.
    return text.remove(QChar(0x200B));
}

} // namespace

TEST(BreakableText, LetsOnlyLongWordsBreakAndKeepsTheirCharactersWhole)
{
    const QString longHost = QStringLiteral("db-primary-replica-01.eu-west-1.compute.internal");
    // Each accented letter is an e followed by the combining mark U+0301, two QChars that must
    // stay together.
    const QString decomposed = QStringLiteral("cafe\u0301-cafe\u0301-cafe\u0301-cafe\u0301-cafe\u0301");
    // Each emoji lies outside the 16-bit range and takes a surrogate pair, so this is 60 QChars
    // for 30 characters.
    const QString astral = QStringLiteral("\U0001F600").repeated(30);
    struct Case {
        QString text;
        bool breaks;
    };
    const QList<Case> cases = {
        {QStringLiteral("Delete key \"mine\"?"), false},
        {QStringLiteral("Delete host \"%1\"?").arg(longHost), true},
        {decomposed, true},
        {astral, true},
        {QString(), false},
    };
    for (const Case &c : cases) {
        const QString shown = breakableText(c.text);
        // Taking the breaks out must give back the exact input, so nothing else is added, lost or
        // reordered.
        EXPECT_EQ(withoutBreaks(shown), c.text);
        EXPECT_EQ(shown.contains(QChar(0x200B)), c.breaks) << c.text.toStdString();
        // A break never splits a character from its accent or a surrogate pair.
        for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
            if (shown.at(i) == QChar(0x200B)) {
                // Reads the QChar before the break, so this relies on a text never starting with
                // one. The loop bound keeps i + 1 inside the text.
                EXPECT_FALSE(shown.at(i - 1).isHighSurrogate());
                EXPECT_NE(shown.at(i + 1).category(), QChar::Mark_NonSpacing);
            }
        }
    }
}

TEST(ConfirmDialog, ShowsAMessageWithALongHostNameWhole)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    const QString message =
        QStringLiteral("Delete host \"dbprimaryreplica01.euwest1.compute.internal.example.org\"?");
    // Declared after window and therefore deleted first; a Qt child deleted this way drops out of
    // its parent's list and is not deleted twice.
    std::unique_ptr<QDialog> dialog(makeConfirmDialog(&window, message, QStringLiteral("Delete"), true));
    dialog->show();
    auto *label = dialog->findChild<QLabel *>(QStringLiteral("confirmMessage"));
    ASSERT_NE(label, nullptr);
    // The label may hold break points inside the host name, so the comparison ignores them.
    EXPECT_EQ(withoutBreaks(label->text()), message);
    EXPECT_TRUE(showsWhole(dialog.get(), label));
}

// A question of several lines (a certificate's fingerprint below the sentence) makes the
// dialog as tall as its text.
TEST(ConfirmDialog, GrowsToShowAMessageOfSeveralLines)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    // The text has two line feeds of its own and a long first sentence, so the label needs at
    // least three lines of height.
    const QString message = QStringLiteral(
        "The RDP certificate of 127.0.0.1:3389 is not known yet. Trust it only if its SHA-256 fingerprint matches the "
        "server's:\n45:49:D5:83:F9:B6:1E:24:D3:B5:14:0A:0E:98:64:AD\nB4:17:53:54:CC:8C:19:7A:67:E7:31:63:56:10:51:00");
    std::unique_ptr<QDialog> dialog(makeConfirmDialog(&window, message, QStringLiteral("Trust"), false));
    dialog->show();
    auto *label = dialog->findChild<QLabel *>(QStringLiteral("confirmMessage"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(showsWhole(dialog.get(), label));
}

// The question takes the keyboard as it opens: Enter confirms, Escape cancels, with no
// click first.
TEST(ConfirmDialog, EnterConfirmsAndEscapeCancelsAtOnce)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    // Keyboard focus is only meaningful in an active window, so the parent has to be active before
    // a dialog takes over from it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const auto &[key, expected] : {std::pair{Qt::Key_Return, int(QDialog::Accepted)},
                                        std::pair{Qt::Key_Enter, int(QDialog::Accepted)},
                                        std::pair{Qt::Key_Escape, int(QDialog::Rejected)}}) {
        // The QPointer turns null if the dialog is deleted on closing, where a plain pointer would
        // dangle.
        QPointer<QDialog> dialog = makeConfirmDialog(&window, QStringLiteral("Close the database?"), QStringLiteral("Close"), true);
        // Neither Rejected (0) nor Accepted (1), so a dialog that never finishes cannot pass for
        // either.
        int result = -1;
        QObject::connect(dialog, &QDialog::finished, [&result](int code) { result = code; });
        // open() returns at once, unlike exec(), which would block here before a key could be
        // sent.
        dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        // The widget that gets the keys once the window is active.
        QWidget *focus = dialog->focusWidget();
        ASSERT_NE(focus, nullptr) << key;
        QTest::keyClick(focus, key);
        EXPECT_TRUE(waitUntil([&] { return result == expected; })) << key;
    }
}
