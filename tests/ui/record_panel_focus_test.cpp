#include "ui/record_panel.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A panel as the list views use it, its empty state built anew on every change.
class EmptyStatePanel : public RecordPanel {
public:
    void showEmpty()
    {
        auto *empty = new QWidget;
        auto *add = new QPushButton(QStringLiteral("Add"), empty);
        add->setObjectName(QStringLiteral("addButton"));
        (new QVBoxLayout(empty))->addWidget(add);
        showInstead(empty);
    }

    void showOne()
    {
        RecordEntry entry;
        entry.key = QStringLiteral("rule:1");
        entry.title = QStringLiteral("web");
        showRecords({entry});
    }

    QPushButton *add() const
    {
        for (QPushButton *button : findChildren<QPushButton *>(QStringLiteral("addButton")))
            if (button->isVisible())
                return button;
        return nullptr;
    }
};

} // namespace

// The keys on the empty state stay in the panel when it is rebuilt under them: on the new
// add button, or on the list once a record came; never the window's first control.
TEST(RecordPanelFocus, KeysOnTheEmptyStateStayInThePanelAcrossARebuild)
{
    for (const bool record : {false, true}) {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *first = new QPushButton(QStringLiteral("Ask"));
        layout->addWidget(first);
        auto *panel = new EmptyStatePanel;
        layout->addWidget(panel);
        panel->showEmpty();
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const QPointer<QPushButton> held = panel->add();
        held->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), held.data());

        if (record)
            panel->showOne();
        else
            panel->showEmpty();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget *expected = record ? static_cast<QWidget *>(panel->view()) : panel->add();
        EXPECT_EQ(QApplication::focusWidget(), expected) << (record ? "the list came" : "built anew");
    }
}
