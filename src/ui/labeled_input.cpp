/*
 * Builds a labelled line edit that can become a secret one. makeSecret adds the eye button as a
 * child of the edit; a click or the shortcut emits revealRequested, and the text is shown or
 * masked only when the owner answers with setRevealed. The echo mode is the sole record of the
 * current state. Until makeSecret has run there is no button, and the reveal setters do nothing.
 */
#include "ui/labeled_input.h"

#include "l10n/localization_scope.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/reveal_shortcut.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kRevealSize = 28;
constexpr int kRevealInset = 6;

// The eye: its icon alone.
class RevealButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSize size = iconSize();
        const QPoint corner((width() - size.width()) / 2, (height() - size.height()) / 2);
        // Painted without the base class, so no button background or frame appears; a disabled
        // button shows through the icon mode only.
        icon().paint(&painter, QRect(corner, size), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
};

} // namespace

LabeledInput::LabeledInput(QWidget *parent)
    : QWidget(parent), _label(new QLabel(this)), _edit(new QLineEdit(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    _label->setProperty("fieldLabel", true);
    _label->setBuddy(_edit);
    _edit->setMinimumHeight(40);
    layout->addWidget(_label);
    layout->addWidget(_edit);
    connect(_edit, &QLineEdit::returnPressed, this, &LabeledInput::submitted);
}

void LabeledInput::setLabel(const QString &label)
{
    _label->setText(plainLabel(label));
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
    // A second call would add another button and connect the signals twice.
    if (_reveal)
        return;
    // Mask with a bullet whatever the style's own choice.
    _edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    _reveal = new RevealButton(_edit);
    _reveal->setObjectName(QStringLiteral("revealPassword"));
    _reveal->setCursor(Qt::ArrowCursor);
    _reveal->setFocusPolicy(Qt::NoFocus);
    _reveal->setFixedSize(kRevealSize, kRevealSize);
    _reveal->setIconSize(QSize(18, 18));
    // Keeps 28 + 6 = 34 pixels free at the right, so long text ends before the eye.
    _edit->setTextMargins(0, 0, kRevealSize + kRevealInset, 0);
    // The button is in no layout, so the edit's resizes have to move it.
    _edit->installEventFilter(this);
    connect(_reveal, &QToolButton::clicked, this, &LabeledInput::revealRequested);
    addRevealShortcut(_edit, [this] {
        // The shortcut does not pass through the button, so its disabled state is checked here.
        if (_reveal->isEnabled())
            emit revealRequested();
    });
    placeRevealButton();
    setRevealed(false);
}

void LabeledInput::placeRevealButton()
{
    // In an edit 300 by 40 the eye lands at x 266, y 6.
    _reveal->move(_edit->width() - kRevealSize - kRevealInset, (_edit->height() - kRevealSize) / 2);
}

void LabeledInput::setRevealed(bool revealed)
{
    if (!_reveal)
        return;
    _edit->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    const QColor color = palette().color(QPalette::PlaceholderText);
    _reveal->setIcon(lineIcon(revealed ? LineIcon::EyeOff : LineIcon::Eye, color));
    _reveal->setToolTip(plainToolTip(revealToolTip(revealed)));
    _reveal->setAccessibleName(revealed ? l10n().hidePassword() : l10n().showPassword());
}

void LabeledInput::setRevealEnabled(bool enabled)
{
    if (_reveal)
        _reveal->setEnabled(enabled);
}

bool LabeledInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _edit && event->type() == QEvent::Resize)
        placeRevealButton();
    return QWidget::eventFilter(watched, event);
}

// Runs setRevealed with the current mode, which redraws the icon and leaves masking as it is.
void LabeledInput::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The eye follows the theme's hint colour.
    if (event->type() == QEvent::PaletteChange && _reveal)
        setRevealed(_edit->echoMode() == QLineEdit::Normal);
}
