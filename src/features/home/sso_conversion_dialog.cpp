/*
 * Asks whether to move the account and reports the answer only as the dialog's result: accepted
 * for moving, rejected for not now or for closing. It starts no move itself. All texts are set in
 * one function tied to the locale, so they change with the language while the dialog is open.
 */
#include "features/home/sso_conversion_dialog.h"

#include "l10n/localization_scope.h"
#include "ui/text_button.h"
#include "ui/dialog_title.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

SsoConversionDialog::SsoConversionDialog(std::optional<QString> companyName, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ssoConversionDialog"));
    setModal(true);
    setFixedWidth(440);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(12);
    QLabel *title = makeDialogTitle();
    layout->addWidget(title);
    auto *text = new QLabel;
    // The text can contain the company name, which is shown literally and not read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *notNow = makeTextButton();
    notNow->setObjectName(QStringLiteral("notNow"));
    auto *move = new QPushButton;
    move->setObjectName(QStringLiteral("moveToCompanySso"));
    buttons->addWidget(notNow);
    buttons->addWidget(move);
    layout->addLayout(buttons);
    connect(notNow, &QPushButton::clicked, this, &QDialog::reject);
    connect(move, &QPushButton::clicked, this, &QDialog::accept);
    // A missing name and one of spaces alone both become empty, and then the notice that names no
    // company is used.
    const QString company = companyName.value_or(QString()).trimmed();
    // Captures by copy, because the function is kept for later language changes, when the
    // constructor's local variables are gone.
    followLocale(this, [=, this] {
        const AppLocalizations &t = l10n();
        setWindowTitle(t.moveAccountToCompanySso());
        title->setText(t.moveAccountToCompanySso());
        const QString notice =
            company.isEmpty() ? t.emailDomainManagedByCompanyWorkspace() : t.emailDomainManagedByCompany(company);
        text->setText(t.ssoConversionDescription(notice));
        notNow->setText(t.notNow());
        move->setText(t.moveToCompanySso());
    });
}
