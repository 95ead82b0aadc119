/*
 * Shows an info icon beside a wrapped warning text in a tinted frame. The text comes from the
 * followLocale callback; the colours come from applyColours, which runs once at construction and
 * again on each palette change, choosing a light or dark variant.
 */
#include "features/account/vault_recovery_warning.h"

#include "l10n/localization_scope.h"
#include "ui/status_text.h"
#include "features/account/vault_icons.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

VaultRecoveryWarning::VaultRecoveryWarning(QWidget *parent)
    : QFrame(parent), _icon(new QLabel), _text(new QLabel)
{
    // The style sheet in applyColours selects the frame by this name. QLabel is itself a QFrame,
    // so a plain QFrame rule would also put the border and fill on the two labels.
    setObjectName(QStringLiteral("vaultRecoveryWarning"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    _icon->setFixedSize(20, 20);
    _text->setWordWrap(true);
    layout->addWidget(_icon, 0, Qt::AlignTop);
    layout->addWidget(_text, 1);
    followLocale(this, [this] { _text->setText(l10n().vaultWarning()); });
    applyColours();
}

void VaultRecoveryWarning::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void VaultRecoveryWarning::applyColours()
{
    // The application's palette: this frame's own follows its style sheet.
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    const QColor red = StatusText::errorColor();
    QColor fill = red;
    // The alpha makes the fill a tint of whatever lies behind the frame; HexArgb below keeps that
    // alpha in the colour string.
    fill.setAlphaF(dark ? 0.12 : 0.08);
    QColor border = red;
    border.setAlphaF(dark ? 0.40 : 0.35);
    const QColor text = dark ? QColor(0xFC, 0xA5, 0xA5) : QColor(0xB9, 0x1C, 0x1C);
    const QString sheet = QStringLiteral("QFrame#vaultRecoveryWarning { background: %1; border: 1px solid %2;"
                                 " border-radius: 8px; } QFrame#vaultRecoveryWarning QLabel { background: transparent;"
                                 " border: none; color: %3; }")
                              .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb), text.name());
    // A new style sheet changes the palette again: set it only when it differs.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
    // The pixmap carries its colour, so the style sheet cannot recolour it and it is drawn again
    // here.
    _icon->setPixmap(vaultIconPixmap(VaultIcon::Info, text, 20));
}
