// The local PTY channel runs real shells: start once per id, write, resize, stop and reap.
#include "core/errors.h"
#include "services/local_pty_channel.h"
#include "services/local_pty_service.h"
#include "test_loop.h"

#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct ShellFixture : ::testing::Test {
    QTemporaryDir home;
    LocalPtyChannel channel;
    QByteArray output;
    QString id = QStringLiteral("local-1-1");

    // Both variables are set before a test starts a shell, so a run doesn't depend on the login
    // shell or home directory of whoever started it.
    void SetUp() override
    {
        qputenv("SHELL", "/bin/sh");
        qputenv("HOME", home.path().toLocal8Bit());
        // Collects output for this fixture's id only. An event without data adds nothing, since an
        // absent value converts to an empty byte array.
        QObject::connect(&channel, &LocalPtyChannel::event, &channel, [this](const QVariantMap &e) {
            if (e.value(QStringLiteral("id")).toString() == id)
                output += e.value(QStringLiteral("data")).toByteArray();
        });
    }
    // Takes the arguments by value so that the id can be added to them. A test that wants the id
    // left out calls invoke directly.
    void call(const QString &method, QVariantMap args)
    {
        args.insert(QStringLiteral("id"), id);
        channel.invoke(method, args);
    }
};

} // namespace

TEST_F(ShellFixture, RunsOneShellPerIdAndReapsItOnStop)
{
    call(QStringLiteral("start"), {{QStringLiteral("cols"), 80}, {QStringLiteral("rows"), 24}});
    const qint64 pid = channel.processId(id);
    ASSERT_GT(pid, 0);
    // A second start with another size must leave the running shell alone, which the unchanged
    // process id shows.
    call(QStringLiteral("start"), {{QStringLiteral("cols"), 100}, {QStringLiteral("rows"), 30}});
    EXPECT_EQ(channel.processId(id), pid);

    call(QStringLiteral("resize"), {{QStringLiteral("cols"), 91}, {QStringLiteral("rows"), 17}});
    // The terminal may echo the typed line, but that holds done-$((6*7)); done-42 appears only
    // once a shell has worked out the sum.
    call(QStringLiteral("write"), {{QStringLiteral("data"), QByteArray("stty size; echo done-$((6*7))\n")}});
    ASSERT_TRUE(waitUntil([&] { return output.contains("done-42"); })) << output.constData();
    // stty prints rows before columns, so 17 91 is the resize above and not the 24 by 80 of the
    // start.
    EXPECT_TRUE(output.contains("17 91"));

    call(QStringLiteral("stop"), {});
    EXPECT_FALSE(channel.isRunning(id));
    // Reaped: the process id no longer exists, not even as a zombie.
    EXPECT_EQ(kill(pid_t(pid), 0), -1);
    // Stopping again is harmless; writing to a stopped shell fails.
    EXPECT_NO_THROW(call(QStringLiteral("stop"), {}));
    EXPECT_THROW(call(QStringLiteral("write"), {{QStringLiteral("data"), QByteArray("x")}}), StateError);
}

TEST_F(ShellFixture, AShellThatExitsIsForgotten)
{
    call(QStringLiteral("start"), {{QStringLiteral("cols"), 80}, {QStringLiteral("rows"), 24}});
    call(QStringLiteral("write"), {{QStringLiteral("data"), QByteArray("exit\n")}});
    EXPECT_TRUE(waitUntil([&] { return !channel.isRunning(id); }));
}

TEST_F(ShellFixture, BadArgumentsAreRefused)
{
    // Bypasses call, so both the id and the rows are absent here.
    EXPECT_THROW(channel.invoke(QStringLiteral("start"), {{QStringLiteral("cols"), 80}}), StateError);
    EXPECT_THROW(call(QStringLiteral("start"), {{QStringLiteral("cols"), 0}, {QStringLiteral("rows"), 24}}), StateError);
    EXPECT_THROW(call(QStringLiteral("launch"), {}), StateError);
    EXPECT_FALSE(channel.isRunning(id));
}

TEST(LocalPtyService, FailuresSurfaceInTheReturnedTask)
{
    // Nothing was started under this id: a write fails, while a stop has nothing to do and
    // succeeds, as on the channel.
    EXPECT_THROW(runTask(LocalPtyService::write(QByteArray("x"), QStringLiteral("local-none"))), StateError);
    EXPECT_NO_THROW(runTask(LocalPtyService::stop(QStringLiteral("local-none"))));
}
