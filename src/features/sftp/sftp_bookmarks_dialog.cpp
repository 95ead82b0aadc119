/*
 * Shows a fixed-size modal list of folders and waits for a single press. Each row has a button
 * that opens its folder and one that removes it; either press writes an answer into a shared slot
 * and accepts the dialog, which ends the wait. Nothing here changes the bookmarks, so the caller
 * has to act on the answer.
 */
#include "features/sftp/sftp_bookmarks_dialog.h"

#include "l10n/localization_scope.h"
#include "ui/line_icons.h"
#include "ui/dialog_outcome.h"
#include "ui/dialog_title.h"
#include "ui/plain_label.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

QCoro::Task<std::optional<SftpBookmarkChoice>> askSftpBookmark(QWidget *parent, QStringList folders)
{
    // A QPointer because WA_DeleteOnClose lets Qt delete the dialog when it closes; the pointer
    // then reads as null instead of dangling.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("sftpBookmarksDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setFixedSize(420, 320);
    dialog->setWindowTitle(l10n().bookmarks());
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 14, 18, 18);
    auto *top = new QHBoxLayout;
    QLabel *title = makeDialogTitle();
    title->setText(l10n().bookmarks());
    top->addWidget(title, 1);
    const QColor ink = dialog->palette().color(QPalette::WindowText);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoRaise(true);
    close->setIcon(lineIcon(LineIcon::Close, ink, 16));
    close->setToolTip(l10n().close());
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    top->addWidget(close);
    layout->addLayout(top);

    // Starts empty, so a close without a choice returns none. The handlers and the coroutine share
    // ownership, which keeps the slot readable after the dialog is gone.
    auto chosen = std::make_shared<std::optional<SftpBookmarkChoice>>();
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    for (const QString &folder : folders) {
        auto *row = new QHBoxLayout;
        auto *open = new QPushButton;
        open->setObjectName(QStringLiteral("bookmark"));
        open->setFlat(true);
        open->setStyleSheet(QStringLiteral("text-align: left; padding: 6px;"));
        // Cut in the middle to 320 pixels, so both the start of the path and its last folder stay
        // visible; the tooltip has the full path.
        open->setText(open->fontMetrics().elidedText(folder, Qt::ElideMiddle, 320));
        open->setToolTip(plainToolTip(folder));
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("removeBookmark"));
        remove->setAutoRaise(true);
        remove->setIcon(lineIcon(LineIcon::Close, QColor(0xEF, 0x44, 0x44), 14));
        remove->setToolTip(l10n().removeBookmark());
        // The answer is stored before accept(), so it is in place when the wait ends.
        QObject::connect(open, &QPushButton::clicked, dialog, [dialog, chosen, folder] {
            *chosen = SftpBookmarkChoice{false, folder};
            dialog->accept();
        });
        QObject::connect(remove, &QToolButton::clicked, dialog, [dialog, chosen, folder] {
            *chosen = SftpBookmarkChoice{true, folder};
            dialog->accept();
        });
        row->addWidget(open, 1);
        row->addWidget(remove);
        rows->addLayout(row);
    }
    rows->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    co_await dialogOutcome(dialog);
    co_return *chosen;
}
