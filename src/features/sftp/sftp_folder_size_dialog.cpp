/*
 * Shows the running total of a folder-size walk by polling a count shared with it. The timer calls
 * refresh(), which copies the counters into the labels, and control goes back through the count's
 * stop flag, set once the dialog finishes. finish() ends the polling and switches the same widgets
 * to their final look.
 */
#include "features/sftp/sftp_folder_size_dialog.h"

#include "l10n/localization_scope.h"
#include "features/sftp/sftp_format.h"
#include "ui/dialog_title.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The walk may count thousands of entries a second; the dialog shows the count this often.
constexpr int kRefreshMs = 50;

} // namespace

SftpFolderSizeDialog::SftpFolderSizeDialog(const QString &name, std::shared_ptr<SftpSizeCount> count, QWidget *parent)
    : QDialog(parent), _name(name), _count(std::move(count)), _title(makeDialogTitle()), _bar(new QProgressBar),
      _line(new QLabel), _button(new QPushButton), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("sftpFolderSizeDialog"));
    // The dialog deletes itself after closing, so a holder needs a guarded pointer to call
    // finish(). The count is shared, so it outlives the dialog.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setFixedWidth(360);
    setWindowTitle(name);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    layout->addWidget(_title);
    // An empty range makes the bar show movement instead of a percentage, as the total is unknown.
    _bar->setRange(0, 0);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(6);
    layout->addWidget(_bar);
    _line->setObjectName(QStringLiteral("folderSizeCount"));
    auto *row = new QHBoxLayout;
    row->addWidget(_line, 1);
    _button->setObjectName(QStringLiteral("folderSizeButton"));
    _button->setAutoDefault(false);
    row->addWidget(_button);
    layout->addLayout(row);
    connect(_button, &QPushButton::clicked, this, &QDialog::accept);
    // However it closes, the walk stops.
    connect(this, &QDialog::finished, this, [this] { _count->stop = true; });
    connect(_timer, &QTimer::timeout, this, &SftpFolderSizeDialog::refresh);
    followLocale(this, [this] { refresh(); });
    _timer->start(kRefreshMs);
}

QString SftpFolderSizeDialog::countText() const
{
    return l10n().sftpItemCount(int(_count->items.load())) + QStringLiteral(" · ") + formatSftpSize(_count->bytes.load());
}

void SftpFolderSizeDialog::finish()
{
    // Set before refresh(), which picks the texts by it. That last refresh is needed because the
    // timer has stopped and the labels may be one interval behind the counters.
    _finished = true;
    _timer->stop();
    refresh();
}

void SftpFolderSizeDialog::refresh()
{
    _title->setText(_finished ? _name : l10n().sftpCalculating(_name));
    _bar->setVisible(!_finished);
    _line->setText(countText());
    _button->setText(_finished ? l10n().ok() : l10n().cancel());
}
