/*
 * Builds a modal confirmation whose reset button stays disabled until the typed text matches a
 * fixed word. The dialog resets nothing itself: it only ends as accepted or rejected, and acting
 * on that result is left to whoever opened it.
 */
#include "features/account/vault_reset_dialog.h"

#include "l10n/localization_scope.h"
#include "ui/plain_label.h"
#include "ui/status_text.h"
#include "ui/text_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Compared as it stands in every locale; the texts around the input are localized.
const QString kConfirmationWord = QStringLiteral("RESET");

} // namespace

VaultResetDialog::VaultResetDialog(QWidget *parent)
    : QDialog(parent), _input(new QLineEdit), _cancel(makeOutlinedButton()), _reset(new QPushButton)
{
    setModal(true);
    setMinimumWidth(440);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);

    auto *title = new QLabel;
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto *warning = new QLabel;
    warning->setWordWrap(true);
    layout->addWidget(warning);
    auto *instruction = new QLabel;
    instruction->setWordWrap(true);
    QFont strong = instruction->font();
    strong.setWeight(QFont::DemiBold);
    instruction->setFont(strong);
    layout->addWidget(instruction);

    _input->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    _input->setMinimumHeight(40);
    layout->addWidget(_input);
    layout->addSpacing(6);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // Push buttons in a QDialog are auto-default, so Enter in the input could press one. With this
    // off for both buttons, Enter neither cancels nor confirms.
    _cancel->setAutoDefault(false);
    _reset->setObjectName(QStringLiteral("resetAccountVault"));
    _reset->setMinimumHeight(40);
    _reset->setAutoDefault(false);
    const QColor red = StatusText::errorColor();
    _reset->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #FFFFFF; }"
                                         "QPushButton:disabled { background: %2; color: rgba(255,255,255,150); }")
                              .arg(red.name(), red.darker(160).name()));
    buttons->addWidget(_cancel);
    buttons->addWidget(_reset);
    layout->addLayout(buttons);

    // The labels are local pointers, so they are captured by copy; the layout has made them
    // children of the dialog, which keeps them alive for later locale changes.
    followLocale(this, [=, this] {
        setWindowTitle(l10n().resetEncryptedVault());
        title->setText(l10n().resetEncryptedVault());
        warning->setText(l10n().resetVaultWarning());
        instruction->setText(l10n().typeResetToConfirm());
        _input->setPlaceholderText(l10n().reset());
        _cancel->setText(plainLabel(l10n().cancel()));
        _reset->setText(plainLabel(l10n().resetAccountVault()));
    });

    // textChanged does not fire for the input's initial empty text, so the starting state is set
    // by hand.
    _reset->setEnabled(false);
    // Surrounding spaces are ignored but case counts: " RESET " enables the button, "reset" does
    // not, and editing the word afterwards disables it again.
    connect(_input, &QLineEdit::textChanged, this,
            [this](const QString &text) { _reset->setEnabled(text.trimmed() == kConfirmationWord); });
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_reset, &QPushButton::clicked, this, &QDialog::accept);
}
