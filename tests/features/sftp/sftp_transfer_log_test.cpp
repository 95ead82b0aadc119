/*
 * Cancels a transfer while its log is on screen and checks that the row's tooltip says so exactly
 * once.
 */
#include "features/sftp/sftp_transfer_log.h"

#include "features/sftp/sftp_preferences.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "test_loop.h"

#include <QLabel>
#include <gtest/gtest.h>

TEST(SftpTransferLog, ACanceledTransferSaysSoOnce)
{
    // The channel function returns null and reconnecting ends at once, so the test needs no
    // server.
    SftpTransferQueue queue({.channel = [] { return nullptr; },
                             .reconnect = []() -> QCoro::Task<> { co_return; },
                             .settings = [] { return SftpSettings{}; },
                             .server = QStringLiteral("127.0.0.1:22")});
    SftpTransferLog log(queue, {[] { return 1; }, [](int) {}, [] { return false; }, [] {}, [] {}});
    log.resize(700, 300);
    log.show();
    const int id = queue.enqueue(SftpTransferDirection::ToLocal, QStringLiteral("notes.txt"), false,
                                 QStringLiteral("/srv/notes.txt"), QStringLiteral("/tmp/notes.txt"));
    queue.cancel(id);
    processEvents();
    // The status may change only once the event loop runs, hence the wait before the labels are
    // read.
    ASSERT_TRUE(waitUntil([&] { return queue.job(id) && queue.job(id)->status == SftpTransferStatus::Canceled; }));
    processEvents();
    QStringList rows;
    for (QLabel *label : log.findChildren<QLabel *>())
        if (label->toolTip().contains(QStringLiteral("Canceled")))
            rows.append(label->toolTip());
    ASSERT_EQ(rows.size(), 1);
    // One matching row is not enough: its tooltip could still repeat the word.
    EXPECT_EQ(rows.first().count(QStringLiteral("Canceled")), 1) << rows.first().toStdString();
}
