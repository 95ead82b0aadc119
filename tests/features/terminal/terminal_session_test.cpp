// A terminal session joins its emulator to whatever transport carries the program.
#include "recording_transport.h"
#include "features/terminal/terminal_session.h"
#include "test_loop.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

QString screenRow(TerminalEmulator &emulator, int row)
{
    emulator.waitUntilParsed();
    emulator.updateRenderState();
    uint16_t cols = 0;
    const TarvexVtCell *cells = GhosttyBindings::tarvex_vt_render_row(emulator.renderState(), uint16_t(row), &cols);
    QString text;
    for (int x = 0; cells && x < cols; ++x)
        text += cells[x].codepoint ? QChar(char16_t(cells[x].codepoint)) : QLatin1Char(' ');
    return text.trimmed();
}

} // namespace

TEST(TerminalSession, JoinsTheProgramToTheScreen)
{
    TerminalSession session(80, 24, 1000);
    RecordingTransport program;
    session.setTransport(&program);
    EXPECT_EQ(program.size, QSize(80, 24)); // the program learns the size it is shown at

    program.deliver("hello \x1b[1mworld\x1b[0m\r\n");
    EXPECT_EQ(screenRow(session.emulator(), 0), QStringLiteral("hello world"));

    // What the terminal answers and what the user types reach the program.
    program.deliver("\x1b[6n");
    session.emulator().waitUntilParsed();
    ASSERT_TRUE(waitUntil([&] { return program.written.contains("\x1b[2;1R"); })) << program.written.toStdString();
    session.sendInput("ls\r");
    EXPECT_TRUE(program.written.endsWith("ls\r"));

    session.resize(100, 30);
    EXPECT_EQ(program.size, QSize(100, 30));
    session.emulator().updateRenderState();
    EXPECT_EQ(session.emulator().renderCols(), 100);
}

TEST(TerminalSession, AFloodOfQueriesIsAnsweredInFewBoundedWrites)
{
    TerminalSession session(80, 24, 100);
    RecordingTransport program;
    session.setTransport(&program);
    // 4 MB of status queries, as `yes $'\e[5n'` prints them, in the chunks a channel reads.
    const QByteArray chunk = QByteArray("\x1b[5n\n").repeated(64 * 1024 / 5);
    for (int i = 0; i < 64; ++i)
        program.deliver(chunk);
    session.emulator().waitUntilParsed();
    processEvents();
    ASSERT_FALSE(program.writes.isEmpty());
    EXPECT_LE(program.writes.size(), 64 * 2) << "answers are gathered per parsed chunk, not one write each";
    for (const auto &[answer, bytes] : std::as_const(program.writes)) {
        EXPECT_TRUE(answer) << "an answer is not typed input";
        EXPECT_LE(bytes.size(), TerminalEmulator::kMaxAnswerBytes);
        EXPECT_EQ(bytes, "\x1b[0n") << "a repeat of a gathered answer is not gathered again";
    }

    // Typed input still takes the input path.
    session.sendInput("x");
    EXPECT_EQ(program.writes.last(), std::make_pair(false, QByteArray("x")));
}

TEST(TerminalSession, QueriesOfAnInterruptedProgramGoUnanswered)
{
    TerminalSession session(80, 24, 100);
    RecordingTransport program;
    session.setTransport(&program);
    // What the program wrote before the user's Ctrl+C, and right after it, still arrives.
    session.sendInput("\x03");
    program.deliver(QByteArray("\x1b[5n\n").repeated(1000));
    session.emulator().waitUntilParsed();
    processEvents();
    for (const auto &[answer, bytes] : std::as_const(program.writes))
        EXPECT_FALSE(answer) << bytes.toStdString();
    // A program asking later is answered.
    std::this_thread::sleep_for(TerminalEmulator::kInterruptGrace + std::chrono::milliseconds(50));
    program.deliver("\x1b[6n");
    session.emulator().waitUntilParsed();
    ASSERT_TRUE(waitUntil([&] { return program.written.contains("\x1b[24;1R"); })) << program.written.toStdString();
}

// A channel replaced while the screen still answers the old program's queries: those
// answers never reach the new program (tmux took a second device-attributes answer for
// typed keys), and the new program's own queries are answered.
TEST(TerminalSession, AnswersDueToAReplacedProgramAreDropped)
{
    for (const int size : {4, 4096}) { // parsed in turn, and on the parser thread
        TerminalSession session(80, 24, 100);
        RecordingTransport program;
        session.setTransport(&program);
        program.deliver(QByteArray("\x1b[>c").append(QByteArray(size, 'x')));
        // Queued, being parsed or parsed with its answer gathered: unanswered all the same.
        session.emulator().programChanged();
        session.emulator().waitUntilParsed();
        processEvents();
        EXPECT_TRUE(program.writes.isEmpty()) << size << ": " << program.written.toStdString();
        program.deliver("\x1b[>c");
        session.emulator().waitUntilParsed();
        EXPECT_TRUE(waitUntil([&] { return program.written == "\x1b[>1;0;0c"; })) << program.written.toStdString();
    }
}

TEST(TerminalSession, PausesTheProgramWhileTheScreenIsBehind)
{
    TerminalSession session(80, 24, 100);
    RecordingTransport program;
    session.setTransport(&program);
    for (int i = 0; i < 4; ++i)
        program.deliver(QByteArray(1024 * 1024, 'x'));
    EXPECT_TRUE(program.paused);
    session.emulator().waitUntilParsed();
    EXPECT_TRUE(waitUntil([&] { return !program.paused; }));
}

TEST(TerminalSession, OutlivesItsProgram)
{
    TerminalSession session(80, 24, 100);
    int finished = 0;
    QObject::connect(&session, &TerminalSession::finished, [&] { ++finished; });
    session.sendInput("nobody listens\r"); // no transport yet: dropped
    {
        RecordingTransport program;
        session.setTransport(&program);
        program.deliver("bye\r\n");
        program.end();
        EXPECT_EQ(finished, 1);
    }
    EXPECT_EQ(session.transport(), nullptr);
    session.sendInput("still nobody\r");
    session.resize(90, 20);
    session.feed("Local terminal error: gone\r\n");
    EXPECT_EQ(screenRow(session.emulator(), 0), QStringLiteral("bye"));
    EXPECT_EQ(screenRow(session.emulator(), 1), QStringLiteral("Local terminal error: gone"));

    // A new program can take over the same screen.
    RecordingTransport next;
    session.setTransport(&next);
    EXPECT_EQ(next.size, QSize(90, 20));
    session.sendInput("again\r");
    EXPECT_EQ(next.written, QByteArray("again\r"));
}

// Whoever takes a typed key may read the screen (the restriction gate does), which waits
// for the parser: typing while a long feed is parsed must not hang.
TEST(TerminalSession, TypingWhileTheScreenIsParsedMayReadTheScreen)
{
    TerminalEmulator emulator(80, 24, 1000);
    QByteArray typed;
    QObject::connect(&emulator, &TerminalEmulator::output, &emulator, [&](const QByteArray &bytes) {
        emulator.waitUntilParsed();
        typed += bytes;
    });
    emulator.feed(QByteArray("0123456789abcdef\r\n").repeated(512 * 1024));
    emulator.character('x', 0);
    emulator.key(TARVEX_VT_KEY_UP, 0);
    EXPECT_EQ(typed, QByteArray("x\x1b[A"));
}
