// The SFTP pane on a folder of 100,000 entries: showing it, a filter keystroke (typed and
// taken back), a re-listing of the same folder, and a delete of 1,000 checked files (the
// entries leaving the pane and the checks cleared), each timed on the UI thread from the
// call until the window is painted again. Goal: a keystroke and the delete under 16 ms.
// Usage: sftp_pane [entries, default 100000] [rounds, default 5]
#include "features/sftp/sftp_pane.h"
#include "l10n/localization_scope.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTreeView>
#include <algorithm>
#include <cstdio>

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

template <typename Step>
double timed(QWidget &window, Step &&step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    settle();
    window.repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

QList<SftpFileEntry> listing(int count, int round)
{
    QList<SftpFileEntry> entries;
    entries.reserve(count + 1);
    entries.append(SftpFileEntry{QStringLiteral(".."), true, 0, {}, {}, {}, false, {}});
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'760'000'000);
    for (int i = 0; i < count; ++i)
        entries.append(SftpFileEntry{QStringLiteral("file-%1-r%2.log").arg(i, 6, 10, QLatin1Char('0')).arg(round), i < count / 50,
                                     qint64(i) * 37, when.addSecs(i), {}, {}, false, 0644});
    return entries;
}

void report(const char *what, QList<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-34s median %8.2f ms  max %8.2f ms\n", what, times[times.size() / 2], times.last());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(2000, std::atoi(argv[1])) : 100'000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    LocalizationScope scope;
    SftpPane pane(SftpPane::Side::Remote);
    pane.resize(900, 700);
    pane.show();
    settle();
    auto *filter = pane.findChild<QLineEdit *>(QStringLiteral("filterField"));
    auto *table = pane.findChild<QTreeView *>(QStringLiteral("entryTable"));
    QAbstractItemModel *model = table->model();

    QList<double> show, narrow, widen, relist, remove;
    for (int round = 0; round < rounds; ++round) {
        const QList<SftpFileEntry> entries = listing(count, round);
        const QString folder = QStringLiteral("/data/%1").arg(round);
        show.append(timed(pane, [&] { pane.showEntries(folder, entries); }));
        filter->setFocus();
        // "9" keeps about a third of the names, "99" a twentieth; then both taken back.
        narrow.append(timed(pane, [&] { filter->insert(QStringLiteral("9")); }));
        narrow.append(timed(pane, [&] { filter->insert(QStringLiteral("9")); }));
        widen.append(timed(pane, [&] { filter->backspace(); }));
        widen.append(timed(pane, [&] { filter->backspace(); }));
        relist.append(timed(pane, [&] { pane.showEntries(folder, entries); }));
        // 1,000 files spread over the folder are checked (untimed), then deleted.
        QStringList gone;
        for (int row = 1; row < model->rowCount() && gone.size() < 1000; row += count / 1000) {
            const QModelIndex name = model->index(row, 0);
            model->setData(name, Qt::Checked, Qt::CheckStateRole);
            gone.append(name.data(Qt::UserRole).toString());
        }
        table->scrollTo(model->index(model->rowCount() / 2, 0));
        settle();
        remove.append(timed(pane, [&] {
            pane.removeEntries(gone);
            pane.clearSelection();
        }));
        if (pane.entries().size() != entries.size() - gone.size() || !pane.selectedEntries().isEmpty()) {
            std::fprintf(stderr, "the delete left %lld entries\n", qlonglong(pane.entries().size()));
            return 1;
        }
    }
    std::printf("%d entries, %d rounds\n", count, rounds);
    report("show the folder", show);
    report("filter keystroke (narrowing)", narrow);
    report("filter keystroke (taken back)", widen);
    report("the same folder listed again", relist);
    report("delete of 1,000 checked files", remove);
    return 0;
}
