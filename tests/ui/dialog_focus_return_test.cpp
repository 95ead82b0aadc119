#include "test_loop.h"
#include "ui/dialog_outcome.h"

#include <QDialog>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <functional>

namespace {

// A window as the list views build it: a header button first in tab order, then a panel
// whose empty state (with its own add button) gives way to the list once a record exists.
struct ListWindow {
    QWidget window;
    QPushButton *header = new QPushButton(QStringLiteral("Ask"));
    QWidget *panel = new QWidget;
    QStackedLayout *stack = new QStackedLayout(panel);
    QListWidget *list = new QListWidget;
    QPointer<QWidget> empty;

    ListWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        header->setObjectName(QStringLiteral("askButton"));
        layout->addWidget(header);
        layout->addWidget(panel);
        stack->addWidget(list);
        showEmpty();
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
    }

    QPushButton *emptyAdd() const { return empty ? empty->findChild<QPushButton *>(QStringLiteral("addButton")) : nullptr; }

    // A fresh empty state, as a panel builds it on every change.
    void showEmpty()
    {
        if (empty) {
            stack->removeWidget(empty);
            empty->hide();
            empty->deleteLater();
        }
        empty = new QWidget;
        auto *add = new QPushButton(QStringLiteral("Add"), empty);
        add->setObjectName(QStringLiteral("addButton"));
        (new QVBoxLayout(empty))->addWidget(add);
        stack->addWidget(empty);
        stack->setCurrentWidget(empty);
    }

    void showList()
    {
        list->addItem(QStringLiteral("web"));
        stack->removeWidget(empty);
        stack->setCurrentWidget(list);
        empty->deleteLater();
    }
};

// Opens a dialog from the focused widget, lets `whileOpen` change the window under it,
// closes it with `close` and answers who has the keys afterwards.
QWidget *focusAfter(ListWindow &w, const std::function<void()> &whileOpen, bool accept)
{
    auto *dialog = new QDialog(&w.window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    bool done = false;
    auto ask = [&]() -> QCoro::Task<> {
        co_await dialogOutcome(dialog);
        done = true;
    };
    auto running = ask();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    whileOpen();
    if (accept)
        dialog->accept();
    else
        dialog->reject();
    EXPECT_TRUE(waitUntil([&] { return done; }));
    QCoreApplication::processEvents();
    return QApplication::focusWidget();
}

} // namespace

// The keys go back where the user was, also when the view rebuilt that place while the
// dialog was open; never to the window's first control.
TEST(DialogFocusReturn, GoesToTheOpenerOrWhatStandsInItsPlace)
{
    struct Case {
        const char *name;
        std::function<void(ListWindow &)> whileOpen;
        bool accept;
        std::function<QWidget *(ListWindow &)> expected;
    };
    const QList<Case> cases{
        {"cancelled, nothing changed", [](ListWindow &) {}, false, [](ListWindow &w) -> QWidget * { return w.emptyAdd(); }},
        {"saved, nothing changed", [](ListWindow &) {}, true, [](ListWindow &w) -> QWidget * { return w.emptyAdd(); }},
        {"the first record replaced the empty state", [](ListWindow &w) { w.showList(); }, true,
         [](ListWindow &w) -> QWidget * { return w.list; }},
        {"the empty state was built anew", [](ListWindow &w) { w.showEmpty(); }, false,
         [](ListWindow &w) -> QWidget * { return w.emptyAdd(); }},
    };
    for (const Case &c : cases) {
        ListWindow w;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
        w.emptyAdd()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), w.emptyAdd());
        QWidget *focus = focusAfter(w, [&] { c.whileOpen(w); }, c.accept);
        EXPECT_EQ(focus, c.expected(w)) << c.name << ": has it " << (focus ? focus->metaObject()->className() : "nobody")
                                        << " " << (focus ? qPrintable(focus->objectName()) : "");
    }
}
