// Input that is not a plain key press: composed input-method text and the wheel or touchpad.
#include "recording_transport.h"
#include "features/terminal/terminal_session.h"
#include "test_loop.h"
#include "features/terminal/terminal_widget.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

struct TerminalInput : ::testing::Test {
    TerminalSession session{80, 24, 1000};
    RecordingTransport program;
    TerminalWidget view{TerminalConfiguration::fromSettings({})};

    void SetUp() override
    {
        session.setTransport(&program);
        view.setAppearance(TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local));
        view.resize(760, 420);
        view.attach(&session);
        view.show();
        processEvents();
    }

    void show(const QByteArray &output)
    {
        program.deliver(output);
        session.emulator().waitUntilParsed();
        view.renderNow();
    }

    QRect cursorRect() const { return view.inputMethodQuery(Qt::ImCursorRectangle).toRect(); }
};

} // namespace

TEST_F(TerminalInput, ComposedTextGoesToTheProgramAsUtf8)
{
    EXPECT_TRUE(view.testAttribute(Qt::WA_InputMethodEnabled));
    program.written.clear();

    QInputMethodEvent composing(QString::fromUtf8("zhong"), {});
    QApplication::sendEvent(&view, &composing);
    EXPECT_TRUE(program.written.isEmpty()); // still being composed

    QInputMethodEvent committed;
    committed.setCommitString(QString::fromUtf8("中文"));
    QApplication::sendEvent(&view, &committed);
    EXPECT_EQ(program.written, QByteArray("\xe4\xb8\xad\xe6\x96\x87"));
}

TEST_F(TerminalInput, TheInputMethodIsToldWhereTheCursorIs)
{
    const QRect home = cursorRect();
    ASSERT_TRUE(home.isValid());
    show("abc");
    const QRect after = cursorRect();
    EXPECT_EQ(after.top(), home.top());
    EXPECT_NEAR(after.left() - home.left(), 3 * home.width(), 2);
    show("\r\n");
    EXPECT_NEAR(cursorRect().top() - home.top(), home.height(), 2);
    EXPECT_EQ(cursorRect().left(), home.left());
}

TEST_F(TerminalInput, SmallWheelAndTouchpadMovesAddUpToLines)
{
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    show(lines);
    const auto scrolledBy = [&] { return int(session.emulator().modes().viewport_offset); };
    const auto wheel = [&](QPoint pixels, QPoint angle) {
        QWheelEvent event(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    };

    // A fine-grained wheel: eight eighths of a notch make the three lines a notch makes.
    wheel({}, {0, 15});
    EXPECT_EQ(scrolledBy(), 0);
    for (int i = 0; i < 7; ++i)
        wheel({}, {0, 15});
    EXPECT_EQ(scrolledBy(), 3);
    wheel({}, {0, -120});
    EXPECT_EQ(scrolledBy(), 0);

    // A touchpad reports pixels: a few at a time until they make a line.
    wheel({0, 3}, {0, 3});
    EXPECT_EQ(scrolledBy(), 0);
    for (int i = 0; i < 30; ++i)
        wheel({0, 3}, {0, 3});
    EXPECT_GE(scrolledBy(), 93 / cursorRect().height());
    EXPECT_LE(scrolledBy(), 93 / (cursorRect().height() - 2));
}
