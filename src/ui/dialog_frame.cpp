#include "ui/dialog_frame.h"

#include "l10n/localization_scope.h"
#include "ui/line_icons.h"
#include "ui/text_button.h"
#include "ui/dialog_title.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QVBoxLayout *dialogColumn(QDialog *dialog, const QString &title, int width, QLabel *&heading)
{
    dialog->setModal(true);
    dialog->setFixedWidth(width);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);
    heading = makeDialogTitle();
    heading->setTextFormat(Qt::PlainText);
    heading->setText(title);
    return layout;
}

} // namespace

QVBoxLayout *makeDialogColumn(QDialog *dialog, const QString &title, int width)
{
    QLabel *heading = nullptr;
    QVBoxLayout *layout = dialogColumn(dialog, title, width, heading);
    layout->addWidget(heading);
    return layout;
}

QVBoxLayout *makeClosableDialogColumn(QDialog *dialog, const QString &title, int width, const QIcon &icon)
{
    QLabel *heading = nullptr;
    QVBoxLayout *layout = dialogColumn(dialog, title, width, heading);
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    if (!icon.isNull()) {
        auto *mark = new QLabel;
        mark->setObjectName(QStringLiteral("dialogIcon"));
        mark->setPixmap(icon.pixmap(20, 20));
        row->addWidget(mark);
    }
    row->addWidget(heading, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("dialogClose"));
    close->setAutoRaise(true);
    close->setToolTip(l10n().close());
    close->setIcon(lineIcon(LineIcon::Close, dialog->palette().color(QPalette::PlaceholderText), 16));
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    row->addWidget(close);
    layout->addLayout(row);
    return layout;
}

QHBoxLayout *makeDialogButtons(QDialog *dialog, const QList<QPushButton *> &buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *cancel = makeOutlinedButton(l10n().cancel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    for (QPushButton *button : QList<QPushButton *>{cancel} + buttons) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    return row;
}
