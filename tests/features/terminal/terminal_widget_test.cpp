// The terminal view on a real /bin/bash through the local PTY channel, offscreen.
#include "screenshot.h"
#include "features/terminal/local_pty_channel.h"
#include "features/terminal/local_pty_service.h"
#include "features/terminal/terminal_session.h"
#include "test_loop.h"
#include "features/terminal/terminal_widget.h"

#include <QApplication>
#include <QScreen>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct LocalShell : ::testing::Test {
    QTemporaryDir home;
    QString id = QStringLiteral("local-demo-1");
    LocalPtyChannel channel;
    std::unique_ptr<TerminalSession> session;
    std::unique_ptr<TerminalWidget> view;

    void SetUp() override
    {
        // A known prompt and no rc noise.
        QFile rc(home.filePath(QStringLiteral(".bashrc")));
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write("PS1='\\[\\e[1;32m\\]demo\\[\\e[0m\\]:\\[\\e[34m\\]~\\[\\e[0m\\]$ '\nexport LANG=C.UTF-8\n");
        rc.close();
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("SHELL", "/bin/bash");

        const TerminalConfiguration configuration = TerminalConfiguration::fromSettings({});
        session = std::make_unique<TerminalSession>(configuration.cols, configuration.rows, configuration.scrollback);
        view = showView();
        session->setTransport(&channel.start(id, session->columns(), session->rows()));
        ASSERT_TRUE(waitFor("demo:~$"));
    }

    void TearDown() override
    {
        channel.stop(id);
        view.reset();
        session.reset();
    }

    std::unique_ptr<TerminalWidget> showView()
    {
        auto shown = std::make_unique<TerminalWidget>(TerminalConfiguration::fromSettings({}));
        shown->setAppearance(TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local));
        shown->resize(760, 420);
        shown->attach(session.get());
        shown->show();
        shown->setFocus();
        processEvents();
        return shown;
    }

    qint64 shellPid() { return channel.session(id)->processId(); }

    bool waitFor(const QString &text, int timeoutMs = 8000)
    {
        return waitUntil(
            [&] {
                view->renderNow();
                return view->visibleLines().join(QLatin1Char('\n')).contains(text);
            },
            timeoutMs);
    }

    // The shell waits for input: the last non-empty line is a bare prompt.
    bool waitForPrompt()
    {
        return waitUntil(
            [&] {
                view->renderNow();
                QStringList lines = view->visibleLines();
                while (!lines.isEmpty() && lines.last().isEmpty())
                    lines.removeLast();
                return !lines.isEmpty() && lines.last() == QLatin1String("demo:~$");
            },
            8000);
    }

    // A child of the shell with that command name runs (job control has set it up).
    bool childRunning(const QByteArray &name)
    {
        const qint64 shell = shellPid();
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &entry : entries) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            const QList<QByteArray> fields = text.mid(close + 2).split(' ');
            if (text.contains("(" + name + ")") && fields.size() > 5 && fields[1].toLongLong() == shell
                && fields[5].toLongLong() == fields[2].toLongLong())
                return true;
        }
        return false;
    }

    void type(const QString &line)
    {
        for (QChar c : line) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(view.get(), &press);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(view.get(), &enter);
    }

    int rowOf(const QString &text)
    {
        const QStringList lines = view->visibleLines();
        for (int i = lines.size() - 1; i >= 0; --i)
            if (lines[i].startsWith(text))
                return i;
        return -1;
    }
};

} // namespace

TEST_F(LocalShell, ShowsColouredOutputAlternateScreenResizeAndCopies)
{
    type(QStringLiteral("printf '\\e[31mred\\e[0m \\e[42;30mgreen-bg\\e[0m \\e[1;34mbold-blue\\e[0m \\xe4\\xb8\\xad\\xe6\\x96\\x87 ok\\n'"));
    ASSERT_TRUE(waitFor(QString::fromUtf8("red green-bg bold-blue 中文 ok")));
    const int row = rowOf(QStringLiteral("red green-bg"));
    ASSERT_GE(row, 0);
    uint16_t cols = 0;
    const TarvexVtCell *cells = GhosttyBindings::tarvex_vt_render_row(session->emulator().renderState(), uint16_t(row), &cols);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells[0].fg, uint32_t(TARVEX_VT_COLOR_PALETTE | 1));
    EXPECT_EQ(cells[4].bg, uint32_t(TARVEX_VT_COLOR_PALETTE | 2));
    EXPECT_TRUE(cells[13].flags & TARVEX_VT_FLAG_BOLD);
    type(QStringLiteral("ls /nonexistent-dir; echo status=$?"));
    ASSERT_TRUE(waitFor(QStringLiteral("status=2")));
    saveScreenshot(view.get(), QStringLiteral("terminal_local_shell_dark"));

    // Select part of the coloured line and copy it.
    view->selectCells(row, 4, row, 11);
    view->renderNow();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("C"));
    QApplication::sendEvent(view.get(), &copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("green-bg"));
    saveScreenshot(view.get(), QStringLiteral("terminal_local_shell_selection"));

    // The light palette recolours the same screen.
    view->setAppearance(TerminalAppearance::fromSettings({}, false, TerminalViewKind::Local));
    view->renderNow();
    processEvents();
    const QImage light = view->grab().toImage();
    EXPECT_EQ(light.pixelColor(2, 2), QColor::fromRgba(0xFFF7F7FB));
    saveScreenshot(view.get(), QStringLiteral("terminal_local_shell_light"));
    view->setAppearance(TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local));

    // A full-screen program on the alternate screen, then back to the shell's screen.
    type(QStringLiteral("vim -u NONE -N -c 'set nomore' /tmp/tarvex-demo-missing.txt"));
    ASSERT_TRUE(waitFor(QStringLiteral("tarvex-demo-missing.txt")));
    ASSERT_TRUE(waitUntil([&] { return session->emulator().modes().alt_screen; }));
    QKeyEvent i(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("i"));
    QApplication::sendEvent(view.get(), &i);
    for (QChar c : QStringLiteral("hello from vim")) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(view.get(), &key);
    }
    ASSERT_TRUE(waitFor(QStringLiteral("hello from vim")));
    saveScreenshot(view.get(), QStringLiteral("terminal_local_shell_vim"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &escape);
    type(QStringLiteral(":q!"));
    ASSERT_TRUE(waitUntil([&] { return !session->emulator().modes().alt_screen; }));
    ASSERT_TRUE(waitFor(QStringLiteral("status=2")));
    EXPECT_FALSE(view->visibleLines().join(QLatin1Char('\n')).contains(QStringLiteral("hello from vim")));

    // Resizing reaches the shell's pseudo-terminal.
    view->resize(520, 300);
    processEvents();
    type(QStringLiteral("stty size"));
    ASSERT_TRUE(waitFor(QStringLiteral("%1 %2").arg(view->rows()).arg(view->columns())));

    // Ctrl+C interrupts a running command.
    ASSERT_TRUE(waitForPrompt());
    type(QStringLiteral("sleep 30; echo not-interrupted"));
    ASSERT_TRUE(waitUntil([&] { return childRunning("sleep"); }));
    QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    QApplication::sendEvent(view.get(), &ctrlC);
    ASSERT_TRUE(waitFor(QStringLiteral("^C")));
    ASSERT_TRUE(waitForPrompt()) << qPrintable(view->visibleLines().join(QLatin1Char('\n')));
    type(QStringLiteral("echo after-$((1+1))"));
    ASSERT_TRUE(waitFor(QStringLiteral("after-2"))) << qPrintable(view->visibleLines().join(QLatin1Char('\n')));
    EXPECT_FALSE(view->visibleLines().contains(QStringLiteral("not-interrupted")));
}

// After a quiet spell a change is painted before the event loop turns again, not a frame
// later: a typed key's echo shows as quickly as xterm shows it. What follows at once waits
// for the frame timer, so a flood keeps its pace.
TEST_F(LocalShell, TheFirstChangeAfterAQuietSpellIsPaintedAtOnceAndTheNextOnesArePaced)
{
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    view->installEventFilter(&counter);
    runEventsFor(200);
    const int quiet = counter.paints;
    session->feed("quick");
    EXPECT_EQ(counter.paints, quiet + 1) << "the echo waited for a later turn";
    session->feed("er");
    EXPECT_EQ(counter.paints, quiet + 1) << "a change right after the first was not paced";
    runEventsFor(100);
    EXPECT_GT(counter.paints, quiet + 1);
    view->renderNow();
    EXPECT_TRUE(view->visibleLines().join(QLatin1Char('\n')).contains(QStringLiteral("quicker")));
}

// Each change repaints only the cells it touched: what is on the screen after a run of them
// equals the whole view painted afresh, and a typed character's echo repaints a few cells,
// not its row.
TEST_F(LocalShell, ChangedCellsAloneAreRepaintedAndTheScreenStaysWhole)
{
    const auto onScreen = [&] {
        processEvents();
        return QGuiApplication::primaryScreen()->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto afresh = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    struct Step {
        const char *what;
        QByteArray bytes;
        std::function<void()> before = {};
    };
    const Step steps[] = {
        {"a typed letter", "a"},
        {"another", "b"},
        {"the cursor back over them", "\b\b"},
        {"the line's start written over", "\rxy"},
        {"coloured text", "\x1b[31mred\x1b[0m"},
        {"a wide character", "\xe6\xbc\xa2"},
        {"its first half written over", "\b\bZ"},
        {"bold italic glyphs", "\x1b[1;3mWWW\x1b[0m"},
        {"two characters inserted", "\r\x1b[2@"},
        {"the rest of the line erased", "\x1b[4C\x1b[K"},
        {"the next line", "\r\nnext"},
        {"lines scrolled inside a region", "\x1b[2;5r\x1b[5H\n\n\x1b[r"},
        {"lines inserted", "\x1b[3H\x1b[2L"},
        {"a line deleted", "\x1b[3H\x1b[M"},
        {"the cursor hidden", "\x1b[?25l"},
        {"and shown", "\x1b[?25h"},
        {"the screen reversed", "\x1b[?5h"},
        {"and back", "\x1b[?5l"},
        // The highlight moves up with its lines, off rows whose cells stay blank.
        {"a selection scrolled up by new lines", "\r\n" + QByteArray("x\r\n").repeated(view->rows()),
         [&] { view->selectCells(0, 0, 1, view->columns() - 1); }},
    };
    for (const Step &step : steps) {
        if (step.before)
            step.before();
        runEventsFor(40); // quiet: the change is painted at once
        session->feed(step.bytes);
        // In this order: the screen's grab lets a frame still due be painted first.
        const QImage shown = onScreen();
        EXPECT_EQ(shown, afresh()) << step.what;
    }

    struct PaintRects : QObject {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } paints;
    runEventsFor(40);
    view->installEventFilter(&paints);
    session->feed("e"); // an echo: painted before feed() returns
    view->removeEventFilter(&paints);
    const qreal cellWidth = qreal(view->width()) / view->columns();
    const qreal rowHeight = qreal(view->height()) / view->rows();
    EXPECT_FALSE(paints.painted.isEmpty());
    EXPECT_LE(paints.painted.boundingRect().width(), 5 * cellWidth) << "the echo repainted more than its cells";
    EXPECT_LE(paints.painted.boundingRect().height(), rowHeight + 2);
}

TEST_F(LocalShell, BracketedPasteReachesTheShellAsOnePaste)
{
    // The shell asked for bracketed paste, so a pasted line break does not run the line.
    view->paste(QStringLiteral("echo pasted-$((2*21))\n"));
    ASSERT_TRUE(waitFor(QStringLiteral("echo pasted-$((2*21))")));
    processEvents(5);
    EXPECT_FALSE(view->visibleLines().contains(QStringLiteral("pasted-42")));
    type(QString());
    ASSERT_TRUE(waitFor(QStringLiteral("pasted-42")));
    // Starting the same id again spawns nothing new.
    const qint64 pid = shellPid();
    LocalPtyService service(channel);
    runTask(service.start(id, 80, 24));
    EXPECT_EQ(shellPid(), pid);
}

// A terminal moves between views (single view, grid card, hidden) without reconnecting.
TEST_F(LocalShell, ViewsLetGoOfTheSessionAndTakeItOverWithoutTouchingTheShell)
{
    const qint64 pid = shellPid();
    type(QStringLiteral("echo one-$((0+1))"));
    ASSERT_TRUE(waitFor(QStringLiteral("one-1")));
    ASSERT_TRUE(waitForPrompt());
    const QStringList screen = view->visibleLines();

    view->detach();
    EXPECT_EQ(session->view(), nullptr);
    EXPECT_TRUE(view->visibleLines().isEmpty());
    auto card = showView();
    card->renderNow();
    EXPECT_EQ(card->visibleLines(), screen);

    // Hidden: no view at all, and the shell still gets input and its output still lands.
    card.reset();
    EXPECT_EQ(session->view(), nullptr);
    QByteArray seen;
    QObject::connect(session->transport(), &TerminalTransport::output, [&](const QByteArray &b) { seen += b; });
    session->sendInput("echo two-$((1+1))\r");
    ASSERT_TRUE(waitUntil([&] { return seen.contains("two-2"); }));

    view->attach(session.get());
    ASSERT_TRUE(waitFor(QStringLiteral("two-2")));
    EXPECT_TRUE(view->visibleLines().join(QLatin1Char('\n')).contains(QStringLiteral("one-1")));
    type(QStringLiteral("echo three-$((1+2))"));
    ASSERT_TRUE(waitFor(QStringLiteral("three-3")));
    EXPECT_EQ(shellPid(), pid);

    // A view taking the session over leaves the other one empty.
    card = showView();
    EXPECT_EQ(view->session(), nullptr);
    EXPECT_EQ(session->view(), card.get());
}
