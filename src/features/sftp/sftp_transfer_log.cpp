/*
 * Shows the head of the transfer queue in a fixed set of rows and passes button clicks back to it.
 * The rows are built once in the constructor and then reused: when the queue reports a change,
 * refresh() hands the first jobs of the list to fill(), which rewrites the row's texts, bar and
 * buttons. A row remembers only the id of the job it shows, and the click handlers look that id up
 * at the moment of the click. Settings that belong to the browser, such as the number of parallel
 * transfers, go through the Actions callbacks, which are called without a check and so must be
 * set.
 */
#include "features/sftp/sftp_transfer_log.h"

#include "l10n/localization_scope.h"
#include "features/sftp/sftp_format.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor statusColour(SftpTransferStatus status)
{
    switch (status) {
    case SftpTransferStatus::Done:
        return QColor(0x51, 0xCF, 0x66);
    case SftpTransferStatus::Failed:
        return QColor(0xEF, 0x44, 0x44);
    case SftpTransferStatus::Canceled:
    case SftpTransferStatus::Paused:
        return QColor(0xF5, 0x9E, 0x0B);
    // Queued, Starting, Running and Retrying share one colour.
    default:
        return QColor(0x63, 0x66, 0xF1);
    }
}

QToolButton *toolButton(QWidget *parent, const QString &text)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    // The text doubles as the tooltip until a caller sets a better one. The row buttons that pass
    // an empty text get their icon from paintIcons().
    button->setToolTip(plainToolTip(text));
    button->setAutoRaise(true);
    return button;
}

} // namespace

SftpTransferLog::SftpTransferLog(SftpTransferQueue &queue, Actions actions, QWidget *parent)
    : QFrame(parent), _queue(queue), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("sftpTransferLog"));
    setFixedHeight(148 + 6 * 14);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("#sftpTransferLog { border-top: 1px solid palette(mid); }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(2);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(l10n().transfers());
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    header->addWidget(title);
    header->addStretch(1);
    _parallel = new QLabel;
    header->addWidget(_parallel);
    QToolButton *fewer = toolButton(this, QStringLiteral("−"));
    QToolButton *more = toolButton(this, QStringLiteral("+"));
    _reset = toolButton(this, QStringLiteral("↺"));
    QToolButton *clear = toolButton(this, QStringLiteral("✓"));
    QToolButton *hide = toolButton(this, QStringLiteral("✕"));
    for (QToolButton *button : {fewer, more, _reset, clear, hide})
        header->addWidget(button);
    followLocale(this, [=, this] {
        fewer->setToolTip(l10n().fewerParallelTransfers());
        more->setToolTip(l10n().moreParallelTransfers());
        _reset->setToolTip(l10n().resetConflictPolicy());
        clear->setToolTip(l10n().clearFinished());
        hide->setToolTip(l10n().hideTransfers());
    });
    // At 1 a further click asks for 1 again. The range 1 to 6 is the one the queue's schedule()
    // also enforces, so change both together.
    connect(fewer, &QToolButton::clicked, this, [this] { _actions.setParallel(qBound(1, _actions.parallel() - 1, 6)); });
    connect(more, &QToolButton::clicked, this, [this] { _actions.setParallel(qBound(1, _actions.parallel() + 1, 6)); });
    // Forgetting the remembered choice does not go through the queue, so the panel refreshes
    // itself to update this button's visibility.
    connect(_reset, &QToolButton::clicked, this, [this] { _actions.resetConflictPolicy(); refresh(); });
    connect(clear, &QToolButton::clicked, this, [this] { _queue.clearFinished(); });
    connect(hide, &QToolButton::clicked, this, [this] { _actions.hide(); });
    layout->addLayout(header);

    for (int i = 0; i < kRows; ++i) {
        Row row;
        row.widget = new QWidget(this);
        auto *line = new QHBoxLayout(row.widget);
        line->setContentsMargins(0, 0, 0, 0);
        row.icon = new QLabel(row.widget);
        row.icon->setFixedWidth(16);
        row.name = new QLabel(row.widget);
        // File names can hold markup characters, which must show as they are.
        row.name->setTextFormat(Qt::PlainText);
        // The stretch alone shares the width out, so every row's bar starts at the same place.
        row.name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *progress = new QVBoxLayout;
        progress->setSpacing(1);
        row.bar = new QProgressBar(row.widget);
        row.bar->setFixedHeight(4);
        row.bar->setTextVisible(false);
        row.status = new QLabel(row.widget);
        row.status->setTextFormat(Qt::PlainText);
        row.status->setStyleSheet(QStringLiteral("font-size: 11px;"));
        // As with the name, a long status text must not widen its column.
        row.status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        progress->addWidget(row.bar);
        progress->addWidget(row.status);
        line->addWidget(row.icon);
        line->addWidget(row.name, 3);
        line->addLayout(progress, 4);
        row.pause = toolButton(row.widget, QString());
        row.resume = toolButton(row.widget, QString());
        row.cancel = toolButton(row.widget, QStringLiteral("✕"));
        row.retry = toolButton(row.widget, QString());
        for (QToolButton *button : {row.pause, row.resume, row.cancel, row.retry})
            line->addWidget(button);
        // The row is captured by value: it is a local whose widget pointers stay valid after this
        // loop turn ends.
        followLocale(row.widget, [row] {
            row.pause->setToolTip(l10n().pause());
            row.resume->setToolTip(l10n().resume());
            row.cancel->setToolTip(l10n().cancel());
            row.retry->setToolTip(l10n().retry());
        });
        // The handlers keep the row's index, not a job id, because the row shows other jobs over
        // time. They read _rows only on a click, after the row has been appended below.
        const int index = i;
        connect(row.pause, &QToolButton::clicked, this, [this, index] { _queue.pause(_rows[index].jobId); });
        connect(row.resume, &QToolButton::clicked, this, [this, index] { _queue.resume(_rows[index].jobId); });
        connect(row.cancel, &QToolButton::clicked, this, [this, index] { _queue.cancel(_rows[index].jobId); });
        connect(row.retry, &QToolButton::clicked, this, [this, index] { _queue.retry(_rows[index].jobId); });
        layout->addWidget(row.widget);
        _rows.append(row);
    }
    layout->addStretch(1);
    // The signal reports later changes only, so the first fill is called by hand. It must come
    // after the loop, since refresh() indexes all kRows rows.
    connect(&_queue, &SftpTransferQueue::changed, this, &SftpTransferLog::refresh);
    paintIcons();
    refresh();
}

void SftpTransferLog::paintIcons()
{
    // The icons are made in one fixed colour and do not follow the theme by themselves, which is
    // why changeEvent() calls this again.
    const QColor text = palette().color(QPalette::Text);
    for (Row &row : _rows) {
        row.pause->setIcon(lineIcon(LineIcon::Pause, text, 14));
        row.resume->setIcon(lineIcon(LineIcon::Play, text, 14));
        row.retry->setIcon(lineIcon(LineIcon::Refresh, text, 14));
    }
}

void SftpTransferLog::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // This may arrive while the constructor is still adding rows; paintIcons() then handles just
    // those present.
    if (event->type() == QEvent::PaletteChange)
        paintIcons();
}

void SftpTransferLog::refresh()
{
    _parallel->setText(l10n().sftpParallel(QString::number(_actions.parallel())));
    _reset->setVisible(_actions.conflictRemembered());
    // The queue puts new jobs at the front, so the first rows are the newest. Older jobs beyond
    // kRows still run but have no row here.
    const auto &jobs = _queue.jobs();
    for (int i = 0; i < kRows; ++i) {
        Row &row = _rows[i];
        row.widget->setVisible(i < jobs.size());
        if (i < jobs.size())
            fill(row, *jobs.at(i));
    }
}

void SftpTransferLog::fill(Row &row, const SftpTransferJob &job)
{
    // Set with the rest of the row, so that a click acts on the job the user sees.
    row.jobId = job.id;
    // A new row holds an invalid colour, which differs from every status colour, so the first fill
    // sets the styles.
    const QColor colour = statusColour(job.status);
    row.icon->setText(job.direction == SftpTransferDirection::ToLocal ? QStringLiteral("↓") : QStringLiteral("↑"));
    // A style sheet is parsed and the widget polished again on every set: only a new
    // colour is set, not every progress tick.
    if (colour != row.colour) {
        row.colour = colour;
        row.icon->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(colour.name()));
        row.bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 2px; background: palette(mid); }"
                                              "QProgressBar::chunk { border-radius: 2px; background: %1; }")
                                   .arg(colour.name()));
    }
    const QString name = sftpVisibleName(job.name);
    // Before the first layout the label may have hardly any width; the floor of 40 pixels keeps
    // some text visible. The tooltip carries the full name.
    row.name->setText(fontMetrics().elidedText(name, Qt::ElideRight, qMax(40, row.name->width())));
    row.name->setToolTip(plainToolTip(name));
    if (job.status == SftpTransferStatus::Done) {
        // A finished job shows a full bar even if it was empty or its size never became known.
        row.bar->setRange(0, 1000);
        row.bar->setValue(1000);
    } else if (job.totalBytes && *job.totalBytes > 0) {
        row.bar->setRange(0, 1000);
        // The bar counts in thousandths because it takes an int, which large byte counts would
        // overflow. 3 GB of 4 GB gives 750, and a source that grew past its measured size stays at
        // 1000.
        row.bar->setValue(int(qBound<qint64>(qint64(0), job.transferred * 1000 / *job.totalBytes, qint64(1000))));
    } else {
        // An empty range makes Qt show a busy bar, used while the size is unknown or zero.
        row.bar->setRange(0, 0);
    }
    QString text = sftpStatusText(job.status) + QStringLiteral(" · ") + formatSftpSize(job.transferred);
    if (job.totalBytes && *job.totalBytes >= 1)
        text += QStringLiteral(" / ") + formatSftpSize(*job.totalBytes);
    // File counts make sense only for a folder whose walk has already found files.
    if (job.isDir && job.context.filesTotal > 0 && !sftpStatusEnded(job.status))
        text += QStringLiteral(" · ") + l10n().sftpFilesProgress(job.context.filesDone, job.context.filesTotal);
    const qint64 rate = job.bytesPerSecond();
    // An ended job can still hold its last rate samples, so rate and time left are hidden by
    // status.
    if (rate >= 1 && !sftpStatusEnded(job.status))
        text += QStringLiteral(" · ") + formatSftpSize(rate) + QStringLiteral("/s");
    if (const auto left = job.eta(); left && !sftpStatusEnded(job.status))
        text += QStringLiteral(" · ") + l10n().sftpTimeLeft(formatSftpDuration(*left));
    // A canceled job's message only says so again.
    if (job.message && job.status != SftpTransferStatus::Running && job.status != SftpTransferStatus::Canceled)
        text += QStringLiteral(" · ") + sftpVisibleName(*job.message);
    row.status->setText(row.status->fontMetrics().elidedText(text, Qt::ElideRight, qMax(40, row.status->width())));
    row.status->setToolTip(plainToolTip(text));
    const SftpTransferStatus s = job.status;
    // Retrying has no pause button because the queue's pause() does not change a job in that
    // state.
    row.pause->setVisible(s == SftpTransferStatus::Queued || s == SftpTransferStatus::Starting || s == SftpTransferStatus::Running);
    row.resume->setVisible(s == SftpTransferStatus::Paused);
    row.cancel->setVisible(!sftpStatusEnded(s));
    // A job can read Canceled while its runner is still winding down. The queue's retry() refuses
    // it until then, so the button stays hidden.
    row.retry->setVisible((s == SftpTransferStatus::Failed || s == SftpTransferStatus::Canceled) && !job.running);
}
