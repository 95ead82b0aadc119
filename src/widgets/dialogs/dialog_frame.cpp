/*
 * Gives dialogs a common shape: one function sets up the window and returns a headed column to
 * fill, the other returns a right-aligned button row with cancel first. Only cancel is connected
 * here; the caller connects its own buttons and adds the row to a layout.
 */
#include "widgets/dialogs/dialog_frame.h"

#include "l10n/app_localizations_ext.h"
#include "widgets/common/text_button.h"
#include "widgets/dialogs/dialog_title.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

QVBoxLayout *makeDialogColumn(QDialog *dialog, const QString &title, int width)
{
    dialog->setModal(true);
    dialog->setFixedWidth(width);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);
    QLabel *heading = makeDialogTitle();
    // Set before the text, so markup characters in a title appear as typed.
    heading->setTextFormat(Qt::PlainText);
    heading->setText(title);
    layout->addWidget(heading);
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
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter in an input
        // could then press one.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    return row;
}
