/*
 * Builds the alert in one pass and hands it back while it is still on screen. The OK button
 * accepts it, which closes it and has Qt delete it, so a caller must not use the returned pointer
 * past that moment.
 */
#include "features/terminal/command_prohibited_dialog.h"

#include "ui/dialog_title.h"
#include "l10n/localization_scope.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 440;

} // namespace

QDialog *showCommandProhibitedDialog(QWidget *parent, const QString &matched)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("commandProhibitedDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(l10n().commandProhibited());
    dialog->setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(14);
    QLabel *title = makeDialogTitle();
    title->setText(l10n().commandProhibited());
    layout->addWidget(title);
    auto *text = new QLabel(l10n().commandBlockedText(matched));
    text->setObjectName(QStringLiteral("commandProhibitedText"));
    // The matched text may be an owner's own pattern, so characters such as < must show as typed.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // A window does not ask its layout for height-for-width: the label's height is set.
    const int textWidth = kWidth - 48;
    // The 48 is the left and right margin of 24 each, so the label gets 440 - 48 = 392 pixels.
    // Format and wrapping must be set by now, since both change the height measured here.
    text->setFixedSize(textWidth, text->heightForWidth(textWidth));
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(l10n().ok());
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->open();
    return dialog;
}
