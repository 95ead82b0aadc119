#include "features/sftp/sftp_rate_window.h"
#include "features/sftp/sftp_transfer_job.h"

#include <gtest/gtest.h>

namespace {

// Feeds a sample every 100 ms for `ms`, at `perSecond`, from `start` ms and `moved` bytes.
void feed(SftpRateWindow &window, qint64 &ms, qint64 &moved, qint64 duration, qint64 perSecond)
{
    for (qint64 end = ms + duration; ms < end;) {
        ms += 100;
        moved += perSecond / 10;
        window.add(ms, moved);
    }
}

} // namespace

TEST(SftpRateWindowTest, RateIsWhatTheJobMovedOverTheLastSeconds)
{
    struct Phase {
        qint64 duration;
        qint64 perSecond;
    };
    struct Case {
        const char *name;
        QList<Phase> phases;
        qint64 expected;
    };
    const QList<Case> cases{
        {"steady", {{12000, 1000000}}, 1000000},
        {"too short to tell", {{400, 1000000}}, 0},
        // Only the last ten seconds count: 8 s at 100 KB/s and 2 s at 1 MB/s.
        {"speeding up", {{10000, 100000}, {2000, 1000000}}, 280000},
        {"stalled for the whole window", {{5000, 1000000}, {10000, 0}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SftpRateWindow window;
        qint64 ms = 0;
        qint64 moved = 0;
        window.add(ms, moved);
        for (const Phase &phase : c.phases)
            feed(window, ms, moved, phase.duration, phase.perSecond);
        EXPECT_NEAR(double(window.bytesPerSecond()), double(c.expected), double(c.expected) * 0.02 + 1);
    }
}

TEST(SftpRateWindowTest, EtaOfAFolderComesFromTheWholeJobsRate)
{
    // A folder of many small files: each file's own counter starts at 0, the job's keeps growing.
    SftpTransferJob job;
    job.isDir = true;
    job.totalBytes = 8 * 1000 * 1000;
    qint64 ms = 0;
    qint64 moved = 0;
    job.rate.add(ms, moved);
    feed(job.rate, ms, moved, 4000, 6000);
    job.transferred = moved;
    ASSERT_NEAR(double(job.bytesPerSecond()), 6000.0, 10.0);
    const qint64 left = (8 * 1000 * 1000 - moved + 5999) / 6000;
    EXPECT_NEAR(double(*job.eta()), double(left), 2.0);

    job.transferred = *job.totalBytes;
    EXPECT_EQ(job.eta(), 0);
    job.rate.clear();
    EXPECT_EQ(job.eta(), std::nullopt);
}
