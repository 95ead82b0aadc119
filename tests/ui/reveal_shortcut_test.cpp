/*
 * Sends one sequence of keys through two ways of building a password field that can be revealed.
 * For each way, a factory puts the field into a fresh dialog, and the loop adds a plain line edit
 * and a default button below it. The dialog has to be active and the field focused before the
 * first key, because the Tab step and the focus check work on real focus. The submission counter
 * belongs to one round and is raised by the handlers connected in it.
 */
#include "ui/form_field.h"
#include "ui/labeled_input.h"
#include "test_loop.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct EyeCase {
    const char *name;
    // Puts a password field with its eye into the form and returns its line edit.
    std::function<QLineEdit *(QDialog &form, int &submitted)> make;
};

} // namespace

// Tab goes from a password field to the next field, never to its eye; Alt+F8 in the
// field shows and hides its text; Enter in it submits the form.
TEST(RevealShortcut, TabWalksTheFieldsAndEnterSubmits)
{
    const EyeCase cases[] = {
        {"labeled input",
         [](QDialog &form, int &submitted) {
             auto *input = new LabeledInput;
             input->makeSecret();
             // The signal merely asks for a change. The handler picks the direction from the
             // current echo mode, so Password reveals and Normal hides again.
             QObject::connect(input, &LabeledInput::revealRequested, input,
                              [input] { input->setRevealed(input->edit()->echoMode() == QLineEdit::Password); });
             QObject::connect(input, &LabeledInput::submitted, &form, [&submitted] { ++submitted; });
             form.layout()->addWidget(input);
             return input->edit();
         }},
        {"form field",
         [](QDialog &form, int &) {
             auto *edit = new QLineEdit;
             addRevealToggle(edit);
             form.layout()->addWidget(edit);
             return edit;
         }},
    };
    for (const EyeCase &eye : cases) {
        QDialog form;
        new QVBoxLayout(&form);
        int submitted = 0;
        QLineEdit *secret = eye.make(form, submitted);
        auto *next = new QLineEdit;
        form.layout()->addWidget(next);
        auto *save = new QPushButton(QStringLiteral("Save"));
        save->setDefault(true);
        QObject::connect(save, &QPushButton::clicked, &form, [&submitted] { ++submitted; });
        form.layout()->addWidget(save);
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form)) << eye.name;
        secret->setFocus();
        ASSERT_TRUE(waitUntil([&] { return secret->hasFocus(); })) << eye.name;
        secret->setText(QStringLiteral("s3cret"));

        QTest::keyClick(secret, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << eye.name;
        // Sent to the neighbour on purpose: a shortcut that reached across the whole window would
        // reveal the password from here.
        QTest::keyClick(next, Qt::Key_F8, Qt::AltModifier);
        EXPECT_EQ(secret->echoMode(), QLineEdit::Password) << eye.name << ": another field's Alt+F8";
        secret->setFocus();
        QTest::keyClick(secret, Qt::Key_F8, Qt::AltModifier);
        EXPECT_EQ(secret->echoMode(), QLineEdit::Normal) << eye.name;
        QTest::keyClick(secret, Qt::Key_F8, Qt::AltModifier);
        EXPECT_EQ(secret->echoMode(), QLineEdit::Password) << eye.name;
        QTest::keyClick(secret, Qt::Key_Return);
        // A lower bound, since one Enter in the labeled input may be counted twice, by its own
        // signal and by the default button.
        EXPECT_GE(submitted, 1) << eye.name;
        EXPECT_EQ(secret->echoMode(), QLineEdit::Password) << eye.name << ": Enter never reveals";
    }
}
