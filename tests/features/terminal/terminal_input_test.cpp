// Input that is not a plain key press: composed input-method text and the wheel or touchpad.
#include "recording_transport.h"
#include "features/terminal/terminal_session.h"
#include "test_loop.h"
#include "features/terminal/terminal_widget.h"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Fixture for a shown widget attached to an 80 by 24 session with 1000 lines of history. The
// transport stands in for the program: tests deliver output through it and read from `written`
// what the widget sent. `view` is declared last so that it is destroyed first, while the session
// it is attached to still exists.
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
        // Lets the pending show and resize events run, so tests start from a settled layout.
        processEvents();
    }

    // Returns only after the output is parsed and drawn, so a caller can read the cursor rectangle
    // or the visible rows straight away.
    void show(const QByteArray &output)
    {
        program.deliver(output);
        session.emulator().waitUntilParsed();
        view.renderNow();
    }

    // In widget coordinates. The tests also use its width and height as the size of one cell.
    QRect cursorRect() const { return view.inputMethodQuery(Qt::ImCursorRectangle).toRect(); }
};

} // namespace

TEST_F(TerminalInput, ComposedTextGoesToTheProgramAsUtf8)
{
    EXPECT_TRUE(view.testAttribute(Qt::WA_InputMethodEnabled));
    // Drops whatever was sent during setup, so the checks see only what the composed text causes.
    program.written.clear();

    // Carries preedit text but no commit string, so nothing may reach the program yet.
    QInputMethodEvent composing(QString::fromUtf8("zhong"), {});
    QApplication::sendEvent(&view, &composing);
    EXPECT_TRUE(program.written.isEmpty()); // still being composed

    QInputMethodEvent committed;
    committed.setCommitString(QString::fromUtf8("中文"));
    QApplication::sendEvent(&view, &committed);
    // Two characters of three UTF-8 bytes each.
    EXPECT_EQ(program.written, QByteArray("\xe4\xb8\xad\xe6\x96\x87"));
}

TEST_F(TerminalInput, TheInputMethodIsToldWhereTheCursorIs)
{
    const QRect home = cursorRect();
    ASSERT_TRUE(home.isValid());
    show("abc");
    const QRect after = cursorRect();
    EXPECT_EQ(after.top(), home.top());
    // Three characters move the cursor three cell widths; the 2 pixels allow for rounding.
    EXPECT_NEAR(after.left() - home.left(), 3 * home.width(), 2);
    show("\r\n");
    EXPECT_NEAR(cursorRect().top() - home.top(), home.height(), 2);
    EXPECT_EQ(cursorRect().left(), home.left());
}

TEST_F(TerminalInput, SmallWheelAndTouchpadMovesAddUpToLines)
{
    // 200 lines overfill the screen yet fit in the history, which leaves room to scroll back.
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    show(lines);
    // A line's height, read while the cursor is on screen (scrolled back, it has no rectangle).
    const int lineHeight = cursorRect().height();
    // The upper bound at the end of this test divides by `lineHeight - 2`, which must stay
    // positive.
    ASSERT_GT(lineHeight, 2);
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
    // 31 events of 3 pixels make 93. With a height of 17, for example, that is at least 93 / 17 =
    // 5 lines and at most 93 / 15 = 6; the upper bound allows for a real line up to 2 pixels lower
    // than the cursor rectangle.
    EXPECT_GE(scrolledBy(), 93 / lineHeight);
    EXPECT_LE(scrolledBy(), 93 / (lineHeight - 2));
}

namespace {

// Makes `from` up to but not including `from + count`. The last line break leaves the cursor on an
// empty row below the text.
QByteArray numberedLines(int from, int count)
{
    QByteArray lines;
    for (int i = from; i < from + count; ++i)
        lines += "n" + QByteArray::number(i) + "\r\n";
    return lines;
}

// Draws first so the rows match the latest output. Gives -1 when no visible row equals `text`,
// which callers check before selecting.
int visibleRowOf(TerminalWidget &view, const QString &text)
{
    view.renderNow();
    return int(view.visibleLines().indexOf(text));
}

} // namespace

TEST(TerminalSelection, StaysWithItsTextUntilTheTextGoes)
{
    // `before` puts the text on screen, `selected` is picked from it, and `after` is what happens
    // to it next. An empty `copied` means the selection must be gone.
    struct Case {
        const char *name;
        QByteArray before;
        QString selected; // a whole visible line
        QByteArray after;
        QString copied;
    };
    // The cases turn on whether the selected cells survive. Writing from column 20 misses the nine
    // cells of "alpha one", while "gamma" at column 1 replaces five of them. 1030 more lines
    // exceed the 1000 of history plus a 24-row screen, so the text is dropped; 40 only move it
    // into history.
    const QList<Case> cases{
        {"scrolled into history", "alpha one\r\n", "alpha one", numberedLines(0, 40), "alpha one"},
        {"scrolled on with a full history", numberedLines(0, 1100), "n1090", numberedLines(1100, 10), "n1090"},
        {"the rest of its row written", "alpha one\r\n", "alpha one", "\x1b[1;20Hzzz", "alpha one"},
        {"written over in place", "alpha one\r\n", "alpha one", "\x1b[1;1Hgamma", ""},
        {"screen erased and written", "alpha one\r\n", "alpha one", "\x1b[H\x1b[2Jbeta two three", ""},
        {"history cleared", "alpha one\r\n", "alpha one", numberedLines(0, 40) + "\x1b[3J", ""},
        {"pushed out of a full history", "alpha one\r\n", "alpha one", numberedLines(0, 1030), ""},
    };
    for (const Case &c : cases) {
        // Names the case in failure messages. Each case builds its own session and view, so no
        // history or selection carries over.
        SCOPED_TRACE(c.name);
        TerminalSession session(80, 24, 1000);
        RecordingTransport program;
        session.setTransport(&program);
        TerminalWidget view(TerminalConfiguration::fromSettings({}));
        view.setAppearance(TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local));
        view.resize(760, 420);
        view.attach(&session);
        view.show();
        processEvents();
        program.deliver(c.before);
        session.emulator().waitUntilParsed();
        const int row = visibleRowOf(view, c.selected);
        ASSERT_GE(row, 0);
        // The end column is inclusive, hence the - 1: "alpha one" covers columns 0 to 8.
        view.selectCells(row, 0, row, int(c.selected.size()) - 1);
        // Proves there was a selection, without which the cases expecting empty text would pass
        // for nothing.
        ASSERT_EQ(view.selectedText(), c.selected);
        program.deliver(c.after);
        session.emulator().waitUntilParsed();
        view.renderNow();
        EXPECT_EQ(view.selectedText(), c.copied);
    }
}

TEST_F(TerminalInput, TheHighlightStaysOnTheSelectedTextAndGoesWithIt)
{
    // Taken while the cursor is at the top left, so it gives both the origin of the grid and the
    // cell size.
    const QRect cell = cursorRect();
    const auto click = [&] {
        // The condition is never true, so this waits out the whole double-click interval.
        waitUntil([] { return false; }, QApplication::doubleClickInterval() + 50); // a single click each time
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(5, 5), view.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &event);
        }
        view.renderNow();
    };
    // The pixel rows above `below` where two pictures of the view differ, first and last.
    const auto changedRows = [](const QImage &a, const QImage &b, int below = -1) {
        std::pair<int, int> rows{-1, -1};
        for (int y = 0; y < (below < 0 ? a.height() : below); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    // Keeps the first differing row and moves the last one along; (-1, -1) means
                    // no difference.
                    rows = {rows.first < 0 ? y : rows.first, y};
                    break;
                }
        return rows;
    };

    click(); // the view has the focus in every picture
    // With a full history every new line drops the oldest: the highlight stays on its text.
    show(numberedLines(0, 1100));
    int row = visibleRowOf(view, "n1090");
    view.selectCells(row, 0, row, 4);
    show(numberedLines(1100, 30));
    // The 30 new lines pushed n1090 up by 30 rows; scrolling back as many brings it into view
    // again.
    session.emulator().scrollViewport(30);
    view.renderNow();
    row = visibleRowOf(view, "n1090");
    ASSERT_GE(row, 0);
    // One picture with the selection and one after the click clears it: what differs between them
    // is the highlight.
    const QImage selected = view.grab().toImage();
    click();
    ASSERT_TRUE(view.selectedText().isEmpty());
    const auto [first, last] = changedRows(selected, view.grab().toImage());
    ASSERT_GE(first, 0) << "the selected text is highlighted";
    const int top = cell.top() + row * cell.height();
    EXPECT_GE(first, top - 2);
    EXPECT_LE(last, top + cell.height() + 2) << "only the row that shows the selected text is highlighted";

    // "clear" and new output: nothing stays highlighted on text that was never selected.
    view.scrollToBottom();
    show("alpha one\r\n");
    row = visibleRowOf(view, "alpha one");
    view.selectCells(row, 0, row, 8);
    // As much output again as the history holds: the line number the selection had is
    // on screen once more, showing other text.
    show("\x1b[H\x1b[2J\x1b[3J" + numberedLines(0, 1030));
    const QImage afterClear = view.grab().toImage();
    click();
    const int cursorTop = cursorRect().top(); // the blinking cursor is no highlight
    // Rows from the cursor down are left out; -1 means that clearing changed nothing above it.
    EXPECT_EQ(changedRows(afterClear, view.grab().toImage(), cursorTop).first, -1);
}

TEST_F(TerminalInput, OnlyKeysThatSendSomethingBringTheViewBackToTheBottom)
{
    show(numberedLines(0, 200));
    const auto scrolledBy = [&] { return int(session.emulator().modes().viewport_offset); };
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers, const QString &text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&view, &event);
        view.renderNow();
    };
    press(Qt::Key_PageUp, Qt::ShiftModifier);
    // Measured rather than fixed, as a page depends on how many rows the view shows.
    const int page = scrolledBy();
    ASSERT_GT(page, 0);
    // Each modifier key comes with its own modifier set and no text, and Caps Lock with neither.
    const QList<std::pair<int, Qt::KeyboardModifiers>> bare{{Qt::Key_Shift, Qt::ShiftModifier},
                                                             {Qt::Key_Control, Qt::ControlModifier},
                                                             {Qt::Key_Alt, Qt::AltModifier},
                                                             {Qt::Key_Meta, Qt::MetaModifier},
                                                             {Qt::Key_CapsLock, Qt::NoModifier}};
    for (const auto &[key, modifiers] : bare) {
        press(key, modifiers);
        EXPECT_EQ(scrolledBy(), page) << key;
        // A hidden pointer here would mean the bare key had been taken for typing.
        EXPECT_EQ(view.cursor().shape(), Qt::IBeamCursor) << key;
    }
    press(Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(scrolledBy(), 2 * page) << "Shift+PageUp pages on while Shift is held";
    program.written.clear();
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(scrolledBy(), 2 * page) << "copying stays where the text is";
    EXPECT_TRUE(program.written.isEmpty());
    press(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(scrolledBy(), 0);
    // Exactly one byte: the paging and copying keys before it added nothing.
    EXPECT_EQ(program.written, "a");
    // Typing hides the pointer until it moves; the next key hides it again.
    EXPECT_EQ(view.cursor().shape(), Qt::BlankCursor);
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), view.mapToGlobal(QPointF(40, 40)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    EXPECT_EQ(view.cursor().shape(), Qt::IBeamCursor);
    press(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    EXPECT_EQ(view.cursor().shape(), Qt::BlankCursor);
    // `written` was not cleared since "a", so this also shows that the mouse move sent nothing.
    EXPECT_EQ(program.written, "ab");
}
