/*
 * Checks showsWhole against a table of placements with known verdicts. Each case builds its widget
 * inside a fresh window before that window is shown, so the widget becomes visible along with its
 * parent unless the case hid it explicitly. The verdict is then compared with the expected one,
 * and its message is printed when they differ.
 */
#include "screenshot.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>

// The check the screenshot tests rely on: it must tell a whole widget from a clipped,
// hidden or misplaced one.
TEST(ShowsWhole, TellsWholeWidgetsFromClippedHiddenAndMisplacedOnes)
{
    struct Case {
        const char *name;
        std::function<QWidget *(QWidget *window)> place;
        bool whole;
    };
    const QString text = QStringLiteral("Create your vault");
    // The window passed as parent owns the label, so the cases free nothing themselves.
    const auto label = [text](QWidget *window, QRect where) {
        auto *l = new QLabel(text, window);
        l->setGeometry(where);
        return l;
    };
    const auto button = [text](QWidget *window, QRect where) {
        auto *b = new QPushButton(text, window);
        b->setGeometry(where);
        return b;
    };
    const QList<Case> cases = {
        {"label with room", [&](QWidget *w) { return label(w, {10, 10, 280, 30}); }, true},
        {"label too narrow", [&](QWidget *w) { return label(w, {10, 10, 40, 30}); }, false},
        {"label too low", [&](QWidget *w) { return label(w, {10, 10, 280, 4}); }, false},
        {"wrapped label with room",
         [&](QWidget *w) {
             QLabel *l = label(w, {10, 10, 80, 120});
             l->setWordWrap(true);
             return l;
         },
         true},
        {"wrapped label too low",
         [&](QWidget *w) {
             QLabel *l = label(w, {10, 10, 60, 18});
             l->setWordWrap(true);
             return l;
         },
         false},
        {"rich text measured as shown",
         [&](QWidget *w) {
             // The width comes from the visible word plus 12 pixels. A check that measured the
             // string with its tags would ask for more and call this label clipped.
             auto *l = new QLabel(QStringLiteral("<b>Vault</b>"), w);
             l->setGeometry(10, 10, l->fontMetrics().horizontalAdvance(QStringLiteral("Vault")) + 12, 30);
             return l;
         },
         true},
        {"wrapped label with a word wider than it",
         [&](QWidget *w) {
             // The height is ample, so the width alone must fail this case: word wrap does not
             // split a single long word.
             auto *l = new QLabel(QStringLiteral("dbprimaryreplica01.euwest1.compute.internal"), w);
             l->setWordWrap(true);
             l->setGeometry(10, 10, 120, 150);
             return l;
         },
         false},
        {"button with room", [&](QWidget *w) { return button(w, {10, 10, 280, 36}); }, true},
        {"button too narrow", [&](QWidget *w) { return button(w, {10, 10, 50, 36}); }, false},
        {"check box text cut beside its box",
         [&](QWidget *w) {
             auto *b = new QCheckBox(text, w);
             // The widget is 2 pixels wider than its text, but the box takes part of that width,
             // so comparing the two widths alone would wrongly pass it.
             b->setGeometry(10, 10, b->fontMetrics().horizontalAdvance(text) + 2, 30);
             return b;
         },
         false},
        {"hidden",
         [&](QWidget *w) {
             QLabel *l = label(w, {10, 10, 280, 30});
             l->hide();
             return l;
         },
         false},
        {"partly outside the window", [&](QWidget *w) { return label(w, {200, 10, 280, 30}); }, false},
        {"whole group with a clipped label inside",
         [&](QWidget *w) {
             auto *group = new QWidget(w);
             group->setGeometry(10, 10, 280, 100);
             // The group itself fits the window. It fails through this 30 pixel wide child, so the
             // check has to look inside containers.
             label(group, {0, 0, 30, 30});
             return group;
         },
         false},
    };
    for (const Case &c : cases) {
        QWidget window;
        // The size matters to the table: a label at x 200 with a width of 280 ends at 480, beyond
        // the 300 pixels here.
        window.resize(300, 200);
        QWidget *widget = c.place(&window);
        window.show();
        EXPECT_EQ(bool(showsWhole(&window, widget)), c.whole) << c.name << ": " << showsWhole(&window, widget).message();
    }
}
