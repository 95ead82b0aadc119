/*
 * Stacks a label over a line edit and passes the text setters on to them. _reveal stays null until
 * makeSecret adds the eye action, and the other reveal functions do nothing before that. A click
 * on the eye changes nothing by itself: the owner answers revealRequested with setRevealed, which
 * updates echo mode, icon and tooltip together. The echo mode is the only record of whether the
 * text is shown.
 */
#include "widgets/common/labeled_input.h"

#include "l10n/app_localizations_ext.h"
#include "widgets/common/line_icons.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

LabeledInput::LabeledInput(QWidget *parent)
    : QWidget(parent), _label(new QLabel(this)), _edit(new QLineEdit(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    _label->setProperty("fieldLabel", true);
    // With a buddy set, a mnemonic in the label's text moves the focus to the input.
    _label->setBuddy(_edit);
    _edit->setMinimumHeight(40);
    layout->addWidget(_label);
    layout->addWidget(_edit);
    connect(_edit, &QLineEdit::returnPressed, this, &LabeledInput::submitted);
}

void LabeledInput::setLabel(const QString &label)
{
    _label->setText(label);
}

void LabeledInput::setHint(const QString &hint)
{
    _edit->setPlaceholderText(hint);
}

QString LabeledInput::text() const
{
    return _edit->text();
}

void LabeledInput::setText(const QString &text)
{
    _edit->setText(text);
}

void LabeledInput::clear()
{
    _edit->clear();
}

void LabeledInput::makeSecret()
{
    // A second call would add a second eye.
    if (_reveal)
        return;
    // Mask with a bullet whatever the style's own choice.
    _edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    _reveal = _edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    _reveal->setObjectName(QStringLiteral("revealPassword"));
    connect(_reveal, &QAction::triggered, this, &LabeledInput::revealRequested);
    // Turns the mask on and supplies the icon and tooltip the action was created without.
    setRevealed(false);
}

void LabeledInput::setRevealed(bool revealed)
{
    if (!_reveal)
        return;
    _edit->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    const QColor color = palette().color(QPalette::PlaceholderText);
    // The icon and tooltip stand for what a click would do, not for the present state.
    _reveal->setIcon(lineIcon(revealed ? LineIcon::EyeOff : LineIcon::Eye, color));
    _reveal->setToolTip(revealed ? l10n().hidePassword() : l10n().showPassword());
}

void LabeledInput::setRevealEnabled(bool enabled)
{
    if (_reveal)
        _reveal->setEnabled(enabled);
}

// The icon is a picture painted in the old colour, so a palette change has to draw it again.
// Passing the current echo mode back in keeps a revealed text revealed.
void LabeledInput::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The eye follows the theme's hint colour.
    if (event->type() == QEvent::PaletteChange && _reveal)
        setRevealed(_edit->echoMode() == QLineEdit::Normal);
}
