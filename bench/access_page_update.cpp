// The member access page's card list with 200 grants: the UI-thread time from a new card
// list with one grant's status changed to the list painted again, and the share of the list
// painted for it, against the same change handed to a list laid out anew (a model reset, as
// a page rebuilt on every change would). Goal: under 2 ms per change. Usage:
// access_page_update [changes, default 50]
#include "features/projects/access_card_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kGrants = 200;

AccessCard cardOf(int id, const QString &status)
{
    AccessCard card;
    card.key = QStringLiteral("hosts:%1").arg(id);
    card.statusColor = status == QLatin1String("active") ? QColor(0x51, 0xCF, 0x66) : QColor(0x63, 0x66, 0xF1);
    card.title = QStringLiteral("host-%1").arg(id);
    card.badge = RecordTag{QStringLiteral("Managed Account"), QColor(0x63, 0x66, 0xF1)};
    card.address = QStringLiteral("10.0.%1.%2:22").arg(id / 256).arg(id % 256);
    card.status = status;
    card.statusTitle = status == QLatin1String("active") ? QStringLiteral("Access is ready") : QStringLiteral("Access is unshared");
    card.statusDescription = QStringLiteral("Tarvex verified the remote user and managed SSH key. The member can connect to this host.");
    for (const char *caption : {"Remote account", "Server privilege", "Access methods", "Port forwarding", "Account policy",
                                "Command restrictions"})
        card.tiles.append({QString::fromLatin1(caption), QStringLiteral("value")});
    card.nextStep = QStringLiteral("Next step: verify access any time you want to confirm the remote account and key still exist.");
    const QStringList actions = status == QLatin1String("active")
                                    ? QStringList{"Verify", "Edit", "Rotate Key", "Audit", "Unshare", "Revoke"}
                                    : QStringList{"Share", "Audit", "Revoke"};
    for (const QString &label : actions)
        card.buttons.append({label.toLower(), LineIcon::Check, label, true, label == QLatin1String("Revoke"),
                             label == actions.first()});
    return card;
}

struct Painted : QObject {
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    QRegion region;
};

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void run(bool reset, int changes)
{
    AccessCardView view;
    view.resize(1100, 800);
    QList<AccessCard> cards;
    for (int i = 0; i < kGrants; ++i)
        cards.append(cardOf(i, QStringLiteral("active")));
    view.setCards(cards);
    view.show();
    settle();
    Painted painted;
    view.viewport()->installEventFilter(&painted);
    QList<double> times;
    QList<double> modelTimes;
    QList<double> shares;
    for (int c = 0; c < changes; ++c) {
        const int row = c % 3; // cards in sight
        cards[row] = cardOf(row, cards[row].status == QLatin1String("active") ? QStringLiteral("disabled")
                                                                              : QStringLiteral("active"));
        painted.region = {};
        QElapsedTimer clock;
        clock.start();
        if (reset)
            view.cards().setCards({});
        view.setCards(cards);
        const qint64 modelNs = clock.nsecsElapsed();
        settle();
        times.append(double(clock.nsecsElapsed()) / 1e6);
        modelTimes.append(double(modelNs) / 1e6);
        qint64 area = 0;
        for (const QRect &rect : painted.region)
            area += qint64(rect.width()) * rect.height();
        shares.append(double(area) / (qint64(view.viewport()->width()) * view.viewport()->height()));
    }
    std::sort(times.begin(), times.end());
    std::sort(shares.begin(), shares.end());
    std::sort(modelTimes.begin(), modelTimes.end());
    std::printf("%-15s %d grants  change: median %7.3f ms (model %6.3f ms)  max %7.3f ms  painted %5.1f%% of the list\n",
                reset ? "laid out anew" : "card in place", kGrants, times[times.size() / 2],
                modelTimes[modelTimes.size() / 2], times.last(), 100.0 * shares[shares.size() / 2]);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    // Both sides alike, alternating.
    for (int round = 0; round < 2; ++round) {
        run(false, changes);
        run(true, changes);
    }
    return 0;
}
