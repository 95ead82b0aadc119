/*
 * Builds one tab chip from a Spec and turns mouse input into the Spec's callbacks. The look is
 * settled in the constructor and no method changes the Spec later, so another title or selection
 * needs a new chip. A press stores its position, and the release compares with it to tell a drop
 * from a click. Empty callbacks switch their feature off.
 */
#include "features/workspaces/tab_chip.h"

#include "config/theme.h"

#include "core/async.h"
#include "l10n/localization_scope.h"
#include "ui/context_menu.h"
#include "ui/plain_label.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

TabChip::TabChip(Spec spec, QWidget *parent) : QWidget(parent), _spec(std::move(spec)), _text(new QLabel)
{
    setObjectName(_spec.name);
    setMinimumWidth(_spec.minWidth);
    setMaximumWidth(_spec.maxWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    // The margins (14), the icon (14), two gaps (12) and the close button (18) take 58 pixels. The
    // label's limit of maxWidth - 60 leaves room for them: a chip of at most 240 gives its text
    // 180.
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(6);
    const QColor text = palette().color(_spec.selected ? QPalette::WindowText : QPalette::PlaceholderText);
    auto *icon = new QLabel;
    icon->setPixmap(lineIcon(_spec.icon, _spec.selected ? brand::kAccent : text, 14).pixmap(14, 14));
    row->addWidget(icon);
    QFont font = _text->font();
    font.setPixelSize(12);
    font.setWeight(_spec.selected ? QFont::DemiBold : QFont::Normal);
    _text->setFont(font);
    // Without this, QLabel could take a title with markup in it for rich text.
    _text->setTextFormat(Qt::PlainText);
    // Cut to the widest chip; the chip then takes the text's width, so a short label is
    // never clipped without its ellipsis.
    _text->setText(QFontMetrics(font).elidedText(_spec.label, Qt::ElideRight, _spec.maxWidth - 60));
    _text->setToolTip(plainToolTip(_spec.label));
    QPalette labelPalette = _text->palette();
    labelPalette.setColor(QPalette::WindowText, text);
    _text->setPalette(labelPalette);
    row->addWidget(_text, 1);
    if (_spec.close || _spec.remove) {
        _close = new QToolButton;
        _close->setObjectName(QStringLiteral("chipClose"));
        _close->setAutoRaise(true);
        _close->setFocusPolicy(Qt::NoFocus);
        _close->setFixedSize(18, 18);
        _close->setIcon(lineIcon(LineIcon::Close, text, 10));
        _close->setToolTip(plainToolTip(_spec.closeTooltip));
        // The button is dimmed but not disabled, so it still takes clicks; the handler below
        // decides what they do.
        if (!_spec.removable) {
            auto *dim = new QGraphicsOpacityEffect(_close);
            dim->setOpacity(0.35);
            _close->setGraphicsEffect(dim);
        }
        // close wins over remove and runs even when removable is false. With remove alone, a chip
        // that is not removable ignores the click.
        connect(_close, &QToolButton::clicked, this, [this] {
            if (_spec.close)
                _spec.close();
            else if (_spec.removable && _spec.remove)
                _spec.remove();
        });
        row->addWidget(_close);
    }
    // A row short of room scrolls; it never squeezes a chip below its title.
    const int width = std::clamp(sizeHint().width(), _spec.minWidth, _spec.maxWidth);
    // With the default bounds a hint of 90 becomes 120, 175 stays and 300 becomes 240. std::clamp
    // needs minWidth to be no greater than maxWidth.
    setMinimumWidth(width);
    resize(width, height());
}

void TabChip::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    // Kept in global coordinates, as the release may come far outside the chip.
    _pressedAt = event->globalPosition().toPoint();
}

// The drop is tested first, so a drag that ends inside the chip does not also select it. With Qt's
// default distance of 10, a move of 6 across and 5 down counts 11 and is a drop. A chip without
// dropAt selects however far the pointer went, if it is released inside.
void TabChip::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint released = event->globalPosition().toPoint();
    if (_spec.dropAt && (released - _pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
        _spec.dropAt(released);
        return;
    }
    if (rect().contains(event->position().toPoint()) && _spec.select)
        _spec.select();
}

// Delete stays in the menu but is disabled while the chip is not removable.
void TabChip::contextMenuEvent(QContextMenuEvent *event)
{
    if (!_spec.rename && !_spec.remove)
        return;
    QList<ContextMenuItem> items;
    if (_spec.rename)
        items.append({l10n().rename(), _spec.rename});
    if (_spec.remove) {
        ContextMenuItem remove{l10n().delete_(), _spec.remove, true};
        remove.enabled = _spec.removable;
        items.append(remove);
    }
    detach(showContextMenu(this, event->globalPos(), items), QStringLiteral("workspaces"),
           QStringLiteral("workspaces.tabMenu"));
}

// Qt paints child widgets after their parent, so the tint (alpha 18 of 255) and the 2 pixel accent
// bar lie behind the icon and text.
void TabChip::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!_spec.selected)
        return;
    QPainter painter(this);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlpha(18);
    painter.fillRect(rect(), fill);
    painter.fillRect(QRect(0, height() - 2, width(), 2), brand::kAccent);
}
