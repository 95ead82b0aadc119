#include "ssh/ssh_channel.h"

#include "test_loop.h"

#include <gtest/gtest.h>

// The shell's first lines arrive between the channel's opening and the turn on which
// its owner connects to it; they reach the owner, in order, and the end comes after them.
TEST(SshChannel, OutputBeforeAnyoneListensReachesTheFirstListenerInOrder)
{
    struct Case {
        const char *name;
        bool endsEarly;
    };
    for (const Case &c : {Case{"still open", false}, Case{"ended before the listener came", true}}) {
        SCOPED_TRACE(c.name);
        SshChannel channel(nullptr, 1);
        channel.deliver("Last login: today\r\n");
        channel.deliver("motd\r\n");
        if (c.endsEarly)
            channel.end(0);
        QByteArray seen;
        QStringList events;
        QObject::connect(&channel, &TerminalTransport::output, [&](const QByteArray &bytes) {
            seen += bytes;
            events.append(QStringLiteral("output"));
        });
        QObject::connect(&channel, &TerminalTransport::finished, [&] { events.append(QStringLiteral("finished")); });
        if (!c.endsEarly)
            channel.deliver("$ ");
        processEvents();
        if (c.endsEarly) {
            EXPECT_EQ(seen, "Last login: today\r\nmotd\r\n");
            EXPECT_EQ(events, (QStringList{"output", "finished"}));
        } else {
            EXPECT_EQ(seen, "Last login: today\r\nmotd\r\n$ ");
            channel.deliver("ls\r\n");
            EXPECT_EQ(seen, "Last login: today\r\nmotd\r\n$ ls\r\n") << "once flushed, output goes straight through";
        }
    }
}

// Whoever waits for the end alone gets it, with output kept or not.
TEST(SshChannel, AListenerOfTheEndAloneIsNotKeptWaiting)
{
    for (const bool listensFirst : {true, false}) {
        SCOPED_TRACE(listensFirst ? "listening before the end" : "listening after the end");
        SshChannel channel(nullptr, 1);
        bool ended = false;
        const auto listen = [&] { QObject::connect(&channel, &TerminalTransport::finished, [&] { ended = true; }); };
        if (listensFirst)
            listen();
        channel.deliver("bye\r\n");
        channel.end(0);
        if (!listensFirst)
            listen();
        processEvents();
        EXPECT_TRUE(ended);
    }
}
