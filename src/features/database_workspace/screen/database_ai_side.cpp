/*
 * Runs an assistant column that can be shown, hidden and resized. Both buttons and the constructor
 * go through setShown(), which creates the panel on showing and deletes it on hiding, so the next
 * showing starts anew with fresh inputs. Dragging and resetting the handle go through
 * setSideWidth(), which keeps the width within bounds.
 */
#include "features/database_workspace/screen/database_ai_side.h"

#include "features/database_workspace/layout/resize_handle.h"
#include "features/database_workspace/screen/workspace_buttons.h"
#include "l10n/localization_scope.h"
#include "ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

// The toggle and the handle are children of parent, so hiding this widget does not hide them:
// setShown() hides the handle itself, and the toggle stays to bring the column back.
DatabaseAiSide::DatabaseAiSide(std::function<DatabaseAiPanel::Inputs()> inputs, bool allowed, QWidget *parent)
    : QWidget(parent), _inputs(std::move(inputs)), _title(new QLabel(this)),
      _hide(workspaceIconButton(LineIcon::Close, this)), _toggle(workspaceIconButton(LineIcon::Sparkles, parent)),
      _handle(new ResizeHandle(Qt::Vertical, parent))
{
    setFixedWidth(_width);
    _title->setTextFormat(Qt::PlainText);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 0, 4, 0);
    auto *icon = new QLabel(this);
    icon->setPixmap(lineIcon(LineIcon::Sparkles, palette().color(QPalette::Highlight), 16).pixmap(16, 16));
    header->addWidget(icon);
    header->addWidget(_title, 1);
    header->addWidget(_hide);
    auto *headerBar = new QWidget(this);
    headerBar->setFixedHeight(42);
    headerBar->setLayout(header);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(headerBar);
    _toggle->setEnabled(allowed);

    connect(_toggle, &QToolButton::clicked, this, [this] { setShown(!_shown); });
    connect(_hide, &QToolButton::clicked, this, [this] { setShown(false); });
    // Hands over the current width and notes in _room how far the column may widen.
    _handle->measureWith([this] {
        _room = ResizeHandle::roomToWiden(parentWidget());
        return _width;
    });
    // Moving left widens: from 320, a dx of -50 asks for 370, but with a _room of 30 only for 350.
    connect(_handle, &DragGrip::moved, this,
            [this](double atPress, double dx) { setSideWidth(int(atPress + std::min(-dx, double(_room)))); });
    connect(_handle, &ResizeHandle::reset, this, [this] { setSideWidth(kWidth); });
    followLocale(this, [this] {
        _toggle->setToolTip(plainToolTip(l10n().toggleAiAssistant()));
        _title->setText(l10n().aiAssistant());
        _hide->setToolTip(plainToolTip(l10n().hideAiAssistant()));
    });
    // Shown at start unless a shared profile lacks the assistant's right.
    setShown(allowed);
}

void DatabaseAiSide::setShown(bool shown)
{
    _shown = shown;
    if (!shown)
        endConversation();
    // Showing a column that already has its panel keeps the conversation.
    if (shown && !_panel) {
        _panel = new DatabaseAiPanel(_inputs(), this);
        static_cast<QVBoxLayout *>(layout())->addWidget(_panel, 1);
    }
    setVisible(shown);
    _handle->setVisible(shown);
}

void DatabaseAiSide::endConversation()
{
    delete _panel;
    // Cleared so that the next setShown(true) builds a new panel; deleting null does nothing, so a
    // repeated call is fine.
    _panel = nullptr;
}

void DatabaseAiSide::setSideWidth(int width)
{
    _width = std::clamp(width, kMinWidth, kMaxWidth);
    setFixedWidth(_width);
}
