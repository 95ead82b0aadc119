#include "ui/font_warm_up.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <memory>

namespace {

void loadOneAfterAnother(QPointer<QObject> owner, std::shared_ptr<QList<QFont>> fonts)
{
    if (!owner || fonts->isEmpty())
        return;
    // Metrics and shaping ask for the font by different scripts. Each glyph's metrics cost
    // about as much as a font: those wait for the text that needs them.
    const QFontMetrics metrics(fonts->takeFirst());
    metrics.height();
    metrics.horizontalAdvance(QLatin1Char('a'));
    QTimer::singleShot(0, owner, [owner, fonts] { loadOneAfterAnother(owner, fonts); });
}

} // namespace

void warmUpFonts(QObject *owner, QList<QFont> fonts)
{
    auto *listed = new QFutureWatcher<void>(owner);
    QObject::connect(listed, &QFutureWatcher<void>::finished, owner,
                     [owner = QPointer<QObject>(owner), fonts = std::make_shared<QList<QFont>>(std::move(fonts))] {
                         loadOneAfterAnother(owner, fonts);
                     });
    // The list is shared by every thread; the fonts loaded from it belong to the thread
    // that loads them.
    auto promise = std::make_shared<QPromise<void>>();
    listed->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise] {
        QFontDatabase::families();
        promise->finish();
    });
}
