/*
 * Stacks a centred logo, the app name and a subtitle label in one column; the constructor creates
 * the label hidden, so setSubtitle only swaps its text and visibility.
 */
#include "features/account/auth_header.h"

#include "l10n/localization_scope.h"
#include "ui/app_logo.h"

#include <QLabel>
#include <QVBoxLayout>

AuthHeader::AuthHeader(int logoSize, QWidget *parent) : QWidget(parent), _subtitle(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *logo = new QLabel(this);
    logo->setPixmap(appLogo(logoSize));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    auto *name = new QLabel(l10n().appName(), this);
    name->setAlignment(Qt::AlignCenter);
    QFont big = name->font();
    big.setPixelSize(26);
    big.setWeight(QFont::Bold);
    name->setFont(big);
    layout->addWidget(name);
    _subtitle->setAlignment(Qt::AlignCenter);
    _subtitle->setProperty("subtitle", true);
    _subtitle->setVisible(false);
    layout->addWidget(_subtitle);
}

void AuthHeader::setSubtitle(const QString &subtitle)
{
    _subtitle->setText(subtitle);
    // An empty text hides the label, and the layout then gives it neither a row nor the spacing of
    // 6 above it.
    _subtitle->setVisible(!subtitle.isEmpty());
}

QString AuthHeader::subtitle() const
{
    return _subtitle->text();
}
