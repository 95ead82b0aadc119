/*
 * Lays out a form field whose label row also holds two buttons, in a dialog of fixed width, and
 * checks the geometry that results. The English texts are short enough to share the label's line,
 * while the German ones push the buttons below it. The fixture waits for the row to reach its
 * wrapped height before the test reads a position.
 */
#include "ui/form_field.h"

#include "test_loop.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A field of a fixed-width dialog with two link actions beside its label.
struct FieldWithActions {
    QWidget dialog;
    // The field and the buttons start without a parent; adding them to layouts hands them to the
    // dialog, which deletes them with itself.
    FormField *field = new FormField(new QLineEdit);
    QPushButton *first = new QPushButton;
    QPushButton *second = new QPushButton;

    FieldWithActions(const QString &label, const QString &firstText, const QString &secondText)
    {
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(field);
        layout->addStretch(1);
        field->setLabel(label);
        first->setText(firstText);
        second->setText(secondText);
        field->labelRow()->layout()->addWidget(first);
        field->labelRow()->layout()->addWidget(second);
        // Fixed, so that longer texts have to wrap instead of widening the dialog.
        dialog.setFixedWidth(460);
        dialog.show();
        (void)QTest::qWaitForWindowExposed(&dialog);
        // A row that wraps asks the layouts around it for the height once it has its width.
        QWidget *row = field->labelRow();
        (void)waitUntil([row] { return row->height() >= row->heightForWidth(row->width()); }, 2000);
    }
};

TEST(LabelRowLayout, ActionsKeepTheirWholeTextAndMoveBelowTheLabelWhenTheyDoNotFit)
{
    const struct {
        const char *language;
        QString label, first, second;
        bool besideTheLabel;
    } cases[] = {
        {"en", "Private Key", "Generate", "Paste", true},
        {"de", "Privater Schlüssel", "Schlüsselpaar erzeugen", "Aus der Zwischenablage einfügen", false},
    };
    for (const auto &c : cases) {
        FieldWithActions f(c.label, c.first, c.second);
        QWidget *row = f.field->labelRow();
        for (QPushButton *action : {f.first, f.second}) {
            // A button narrower than its size hint would have to cut its text.
            EXPECT_GE(action->width(), action->sizeHint().width()) << c.language << ": the text is cut";
            EXPECT_TRUE(row->rect().contains(action->geometry())) << c.language;
        }
        // Both are in the row's coordinates, so the last button has to end exactly on the row's
        // right edge.
        EXPECT_EQ(f.second->geometry().right(), row->rect().right()) << c.language << ": actions sit at the right";
        EXPECT_LE(f.first->geometry().right(), f.second->geometry().left()) << c.language;
        EXPECT_EQ(f.first->geometry().top(), f.second->geometry().top()) << c.language << ": one line while they fit";
        const QLabel *label = row->findChild<QLabel *>();
        ASSERT_NE(label, nullptr);
        // Beside the label, a button starts above the label's bottom edge; below it, it does not.
        // With a label from 0 to 19, a button top of 2 counts as beside and one of 24 as below.
        EXPECT_EQ(f.first->geometry().top() < label->geometry().bottom(), c.besideTheLabel) << c.language;
        EXPECT_LT(row->geometry().bottom(), f.field->findChild<QLineEdit *>()->geometry().top())
            << c.language << ": the field starts below its label and actions";
    }
}

} // namespace
