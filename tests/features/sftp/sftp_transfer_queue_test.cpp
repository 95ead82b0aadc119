/*
 * Checks how unfinished transfers are counted per queue and across the app, using queues that have
 * no channel to work with.
 */
#include "features/sftp/sftp_transfer_queue.h"

#include "test_loop.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<SftpTransferQueue> idleQueue()
{
    // With a null channel no transfer can finish and leave the count by itself.
    return std::make_unique<SftpTransferQueue>(SftpTransferQueue::Dependencies{
        .channel = [] { return nullptr; },
        .reconnect = []() -> QCoro::Task<> { co_return; },
        .settings = [] { return SftpSettings{}; },
        .server = QStringLiteral("127.0.0.1:22")});
}

} // namespace

// Closing the app asks while any browser's transfer is queued, running or paused; a
// canceled one and a closed browser's are not counted.
TEST(SftpTransferQueue, CountsUnfinishedTransfersOfEveryBrowser)
{
    auto first = idleQueue();
    auto second = idleQueue();
    const auto add = [](SftpTransferQueue &queue, const QString &name) {
        return queue.enqueue(SftpTransferDirection::ToRemote, name, false, QStringLiteral("/tmp/") + name,
                             QStringLiteral("/srv/") + name);
    };
    add(*first, QStringLiteral("a.txt"));
    // Pausing takes the id that enqueue returns; a paused transfer still counts.
    first->pause(add(*first, QStringLiteral("b.txt")));
    const int canceled = add(*second, QStringLiteral("c.txt"));
    add(*second, QStringLiteral("d.txt"));
    second->cancel(canceled);
    // Counting before the cancellation has taken effect could still include "c.txt".
    ASSERT_TRUE(waitUntil([&] { return second->job(canceled)->status == SftpTransferStatus::Canceled; }));
    EXPECT_EQ(first->unfinished(), 2);
    EXPECT_EQ(second->unfinished(), 1);
    EXPECT_EQ(SftpTransferQueue::unfinishedInApp(), 3);
    // Destroying a queue takes its two transfers out of the app-wide sum: 3 - 2 leaves "d.txt".
    first.reset();
    EXPECT_EQ(SftpTransferQueue::unfinishedInApp(), 1);
}
