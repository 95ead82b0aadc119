/*
 * Lays out a diagram next to a heading, a description and three icon rows, and switches between a
 * stacked and a side-by-side arrangement by width. The constructor builds the widgets once;
 * resizeEvent then only calls arrange, which changes the same layout in place. Texts are set by
 * the followLocale callback, and applyColours redraws the icons and tints after a palette change.
 */
#include "features/account/vault_safety_intro.h"

#include "l10n/localization_scope.h"
#include "features/account/vault_diagram.h"
#include "features/account/vault_icons.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <array>

namespace {

// The order pairs each icon with the text of the same index in the followLocale callback, so a
// change here needs the same change there.
constexpr std::array<VaultIcon, 3> kBenefitIcons{VaultIcon::Key, VaultIcon::Lock, VaultIcon::Terminal};

} // namespace

VaultSafetyIntro::VaultSafetyIntro(QWidget *parent)
    : QWidget(parent), _layout(new QBoxLayout(QBoxLayout::TopToBottom, this)), _diagram(new VaultDiagram),
      _text(new QWidget), _heading(new QLabel), _description(new QLabel)
{
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(20);

    auto *textLayout = new QVBoxLayout(_text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(8);
    QFont headingFont = _heading->font();
    headingFont.setPixelSize(17);
    headingFont.setWeight(QFont::DemiBold);
    _heading->setFont(headingFont);
    _heading->setWordWrap(true);
    _description->setWordWrap(true);
    textLayout->addWidget(_heading);
    textLayout->addWidget(_description);
    textLayout->addSpacing(6);

    QList<QLabel *> rowTexts;
    for (std::size_t i = 0; i < kBenefitIcons.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *icon = new QLabel;
        icon->setFixedSize(30, 30);
        icon->setAlignment(Qt::AlignCenter);
        auto *text = new QLabel;
        text->setWordWrap(true);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addWidget(text, 1, Qt::AlignVCenter);
        textLayout->addLayout(row);
        _rowIcons.append(icon);
        rowTexts.append(text);
    }
    textLayout->addStretch(1);

    _layout->addWidget(_diagram);
    _layout->addWidget(_text);
    // Must follow both addWidget calls, because arrange sets stretch by item index: 0 is the
    // diagram and 1 the text.
    arrange(false);

    followLocale(this, [this, rowTexts] {
        _heading->setText(l10n().yourDataStaysEncrypted());
        _description->setText(l10n().vaultEncryptedDescription());
        rowTexts[0]->setText(l10n().hostOwnEncryptionKey());
        rowTexts[1]->setText(l10n().vaultPrivateKeyEncrypted());
        rowTexts[2]->setText(l10n().unlockOnceConnectNormally());
    });
    applyColours();
}

void VaultSafetyIntro::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width() >= kSideBySideWidth);
}

void VaultSafetyIntro::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void VaultSafetyIntro::arrange(bool sideBySide)
{
    // Skips repeated work during a resize. The stretch of item 0 is still zero before the first
    // arrangement, and both branches make it non-zero, so the constructor's call gets through even
    // if the flag already matches.
    if (sideBySide == _sideBySide && _layout->count() == 2 && _layout->stretch(0) != 0)
        return;
    _sideBySide = sideBySide;
    if (sideBySide) {
        _layout->setDirection(QBoxLayout::LeftToRight);
        // The 4 to 5 stretch shares the width left after the spacing: 900 pixels become about 400
        // for the diagram and 500 for the text, if their size limits allow it.
        _layout->setStretch(0, 4);
        _layout->setStretch(1, 5);
        // Lifts the 360 pixel cap that the stacked arrangement sets.
        _diagram->setMaximumWidth(QWIDGETSIZE_MAX);
        _layout->setAlignment(_diagram, Qt::AlignVCenter);
    } else {
        _layout->setDirection(QBoxLayout::TopToBottom);
        // Spare height goes to the diagram, while the text keeps the height it needs.
        _layout->setStretch(0, 1);
        _layout->setStretch(1, 0);
        _diagram->setMaximumWidth(360);
        _layout->setAlignment(_diagram, Qt::AlignHCenter);
    }
}

void VaultSafetyIntro::applyColours()
{
    const QPalette colours = palette();
    const QColor text = colours.color(QPalette::WindowText);
    const QColor primary = colours.color(QPalette::Highlight);
    QColor secondary = text;
    secondary.setAlphaF(0.72);
    // Starts from the label's own palette so that only the text colour changes. Setting it sends
    // the palette event to the label and not to this widget, so changeEvent does not call back
    // into here.
    QPalette muted = _description->palette();
    muted.setColor(QPalette::WindowText, secondary);
    _description->setPalette(muted);

    QColor tint = primary;
    tint.setAlphaF(0.14);
    for (std::size_t i = 0; i < kBenefitIcons.size(); ++i) {
        // The constructor must have filled _rowIcons with one label per icon before this runs,
        // which is why it calls applyColours last.
        QLabel *icon = _rowIcons[qsizetype(i)];
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(tint.name(QColor::HexArgb)));
        // An 18 pixel icon centred in the 30 pixel label leaves 6 pixels of tint on each side.
        icon->setPixmap(vaultIconPixmap(kBenefitIcons[i], primary, 18));
    }
}
