/*
 * Asks a yes-or-no question in a modal dialog. makeConfirmDialog() builds it without showing it;
 * showConfirmDialog() opens it and reports a yes through a callback, while askConfirm() gives the
 * answer to a coroutine.
 */
#include "ui/confirm_dialog.h"

#include "core/async.h"
#include "l10n/localization_scope.h"
#include "ui/breakable_text.h"
#include "ui/text_button.h"
#include "ui/dialog_outcome.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QDialog *makeConfirmDialog(QWidget *parent, const QString &message, const QString &confirmLabel, bool danger)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    // The dialog deletes itself once closed, so callers must not delete it or use it afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(l10n().appName());
    dialog->setFixedWidth(400);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    auto *text = new QLabel(breakableText(message));
    text->setObjectName(QStringLiteral("confirmMessage"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = makeOutlinedButton(l10n().cancel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Keeps Cancel from becoming the default button when it takes the focus.
    cancel->setAutoDefault(false);
    auto *confirm = new QPushButton(confirmLabel);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setProperty("danger", danger);
    if (danger)
        confirm->setStyleSheet(QStringLiteral("QPushButton { background: #EF4444; color: #FFFFFF; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    // The keyboard is the question's as it opens: Enter confirms, Escape cancels.
    confirm->setDefault(true);
    confirm->setFocus();
    // A window does not take its height from its wrapped text by itself: without this a
    // message of several lines is cut off.
    dialog->ensurePolished();
    // Measured at the width fixed above, and after polishing, so that the style's fonts and
    // paddings count.
    dialog->setFixedHeight(layout->totalHeightForWidth(dialog->width()));
    return dialog;
}

// Returns at once; onConfirm runs later from the event loop, and only after a yes. It needs a
// living parent: with a null one, or one destroyed meanwhile, the callback is dropped.
void showConfirmDialog(QWidget *parent, const QString &message, const QString &confirmLabel, bool danger,
                       std::function<void()> onConfirm)
{
    QDialog *dialog = makeConfirmDialog(parent, message, confirmLabel, danger);
    QPointer<QWidget> owner(parent);
    QObject::connect(dialog, &QDialog::accepted, dialog, [owner, onConfirm = std::move(onConfirm)] {
        // After the dialog's own frame has ended.
        if (owner)
            queueMicrotask(owner, onConfirm);
    });
    dialog->open();
}

// The texts are taken by value because the coroutine can outlive the caller's strings.
QCoro::Task<bool> askConfirm(QWidget *parent, QString message, QString confirmLabel, bool danger)
{
    const int result = co_await dialogOutcome(makeConfirmDialog(parent, message, confirmLabel, danger));
    // Any result other than Accepted counts as no.
    co_return result == QDialog::Accepted;
}
