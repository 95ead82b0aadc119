/*
 * Builds the panel's input area and turns clicks and keys into signals. Typed text arrives through
 * textChanged, is kept in _text and filters the slash menu. The panel's state arrives through
 * setView and is kept in _view, from which the buttons and both popup menus are drawn. A choice is
 * only emitted, so check marks and labels move when the panel answers with a new view. Event
 * filters give this class the field's keys before the field handles them, and the box's resizes,
 * which refit the model name.
 */
#include "features/assistant/composer.h"

#include "features/assistant/slash_command.h"
#include "l10n/localization_scope.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/menu_popup.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A window 429 wide counts as narrow, one 430 wide does not.
constexpr int kNarrowWindow = 430;
constexpr int kRowSpacing = 6;

// The mode's words in the user's language; the assistant's prompt keeps its English name.
QString accessModeText(AiAccessMode mode)
{
    // No default label, so compilers can warn about an enumerator left out here. Anything
    // unmatched falls to the asking mode below.
    switch (mode) {
    case AiAccessMode::approveForMe: return l10n().aiApproveForMe();
    case AiAccessMode::fullAccess: return l10n().aiFullAccess();
    case AiAccessMode::askForApproval: break;
    }
    return l10n().aiAskForApproval();
}

LineIcon accessModeIcon(AiAccessMode mode)
{
    switch (mode) {
    case AiAccessMode::approveForMe: return LineIcon::CheckCircle;
    case AiAccessMode::fullAccess: return LineIcon::ShieldCheck;
    case AiAccessMode::askForApproval: break;
    }
    return LineIcon::Lock;
}

bool narrowWindow(const QWidget *widget)
{
    // Measures the top-level window, not the composer, so the result follows the window even where
    // the panel has a fixed share of it.
    return widget->window()->width() < kNarrowWindow;
}

} // namespace

Composer::Composer(PanelColors colors, QWidget *parent) : QWidget(parent), _colors(colors)
{
    setObjectName(QStringLiteral("composer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 10);
    column->setSpacing(8);

    _slashMenu = new QListWidget;
    _slashMenu->setObjectName(QStringLiteral("slashCommandMenu"));
    _slashMenu->setIconSize(QSize(16, 16));
    _slashMenu->setStyleSheet(QStringLiteral("QListWidget { background: %1; border: 1px solid %2; border-radius: 10px; color: %3; }"
                                             "QListWidget::item { padding: 6px; }")
                                  .arg(colors.surface().name(), colors.border().name(), colors.text().name()));
    _slashMenu->hide();
    // The row's visible text also holds the label and description, so the bare command is read
    // from the item's UserRole data.
    connect(_slashMenu, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { emit slashCommandPicked(item->data(Qt::UserRole).toString()); });
    column->addWidget(_slashMenu);

    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("composerBox"));
    box->setStyleSheet(QStringLiteral("#composerBox { background: %1; border: 1px solid %2; border-radius: 14px; }")
                           .arg(colors.surface().name(), colors.border().name()));
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(10, 6, 8, 8);
    _input = new QPlainTextEdit;
    _input->setObjectName(QStringLiteral("composerInput"));
    _input->setFrameShape(QFrame::NoFrame);
    _input->setMinimumHeight(48);
    _input->setMaximumHeight(96);
    _input->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(colors.text().name()));
    _input->installEventFilter(this);
    connect(_input, &QPlainTextEdit::textChanged, this, [this] {
        // Qt can emit textChanged for formatting alone. Skipping unchanged text keeps the menu
        // from being rebuilt, which would throw its highlight back to the first row.
        if (_input->toPlainText() == _text)
            return;
        _text = _input->toPlainText();
        updateSlashMenu();
    });
    boxColumn->addWidget(_input);

    auto *row = new QHBoxLayout;
    row->setSpacing(kRowSpacing);
    _accessMode = new QToolButton;
    _accessMode->setObjectName(QStringLiteral("accessModeMenu"));
    _accessMode->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _accessMode->setStyleSheet(QStringLiteral("QToolButton { background: rgba(99, 102, 241, 38); color: %1; border-radius: 12px;"
                                              " padding: 4px 10px; }")
                                   .arg(colors.accent().name()));
    connect(_accessMode, &QToolButton::clicked, this, &Composer::showAccessModeMenu);
    // The mode shows whole; the model name gives way when the row is short.
    _accessMode->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(_accessMode);
    row->addStretch(1);
    _model = new QToolButton;
    _model->setObjectName(QStringLiteral("modelPicker"));
    _model->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _model->setAutoRaise(true);
    _model->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(colors.muted().name()));
    connect(_model, &QToolButton::clicked, this, &Composer::showModelMenu);
    row->addWidget(_model);
    _send = new QToolButton;
    _send->setObjectName(QStringLiteral("sendButton"));
    _send->setFixedSize(38, 38);
    // Reads _view at the moment of the click, so the latest setView decides whether the click
    // counts.
    connect(_send, &QToolButton::clicked, this, [this] {
        if (!_view.sending)
            emit sendRequested();
    });
    row->addWidget(_send);
    boxColumn->addLayout(row);
    column->addWidget(box);
    // Must be set before setView below, because elideModel measures this box and its layout.
    _box = box;
    _box->installEventFilter(this);
    followLocale(this, [this] {
        _input->setPlaceholderText(l10n().askOrTypeCommands());
        _accessMode->setToolTip(l10n().approvalMode());
        _model->setToolTip(l10n().selectModel());
        updateSlashMenu();
    });
    // Draws the default view, so the buttons have their text and icons before the panel sends its
    // first one.
    setView(_view);
}

void Composer::setView(const View &view)
{
    _view = view;
    _accessMode->setText(accessModeText(view.accessMode));
    _accessMode->setIcon(lineIcon(accessModeIcon(view.accessMode), _colors.accent(), 14));
    // Comes after the mode's text is set: elideModel subtracts the mode button's size hint, and a
    // longer text leaves the model less room.
    elideModel();
    _model->setIcon(lineIcon(view.loadingModels ? LineIcon::Refresh : LineIcon::ChevronDown, _colors.muted(), 12));
    _model->setEnabled(!view.loadingModels);
    _send->setIcon(lineIcon(view.sending ? LineIcon::Pause : LineIcon::ArrowRight, QColor(Qt::white), 18));
    // A radius of 19 is half the button's fixed 38, which makes it a circle.
    _send->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 19px; }")
                             .arg(view.sending ? QStringLiteral("#9CA3AF") : _colors.accent().name()));
}

QString Composer::text() const
{
    return _input->toPlainText();
}

void Composer::clearText()
{
    // Clearing fires textChanged, so _text and the slash menu follow without a call here.
    _input->clear();
}

// Provider and model cut at the end, at most 126 or 160 wide and never wider than what the
// row leaves beside the mode and send buttons (squeezed, Qt would cut it in the middle).
void Composer::elideModel()
{
    const QString full = _view.providerLabel + QLatin1Char(' ') + _view.selectedModel;
    // What is left of the box's inner width after the layout's margins (10 + 8), the mode button,
    // the send button (38), three gaps (18), the model's icon and 16 more. With a box 300 wide, a
    // mode button of 120 and an icon of 16, that is 300 - 18 - 120 - 38 - 18 - 16 - 16 = 74.
    const int room = _box->contentsRect().width() - _box->layout()->contentsMargins().left()
        - _box->layout()->contentsMargins().right() - _accessMode->sizeHint().width() - _send->width()
        - 3 * kRowSpacing - _model->iconSize().width() - 16;
    // The floor of 24 keeps the width positive when the row is overfull. In a wide window, a room
    // of 74 gives 74, 300 gives 160 and -10 gives 24.
    const int maxWidth = std::min(narrowWindow(this) ? 126 : 160, std::max(room, 24));
    // The model name comes from the provider: an "&" in it must show, not become a shortcut.
    _model->setText(plainLabel(fontMetrics().elidedText(full, Qt::ElideRight, maxWidth)));
}

bool Composer::eventFilter(QObject *watched, QEvent *event)
{
    // Only takes note of the resize; the event goes on to the box as usual.
    if (watched == _box && event->type() == QEvent::Resize)
        elideModel();
    if (watched == _input && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Both the main and the keypad Enter count. With Shift held the key is left to the field,
        // which starts a new line.
        const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier);
        // While the command menu shows, the arrows move its highlight and Enter picks it.
        if (_slashMenu->isVisible() && _slashMenu->count() > 0) {
            const int row = _slashMenu->currentRow();
            if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
                const int step = key->key() == Qt::Key_Down ? 1 : -1;
                // Adding the count before the remainder wraps both ends: with 3 rows, Up from row
                // 0 gives (0 - 1 + 3) % 3 = 2, and Down from row 2 gives (2 + 1 + 3) % 3 = 0.
                _slashMenu->setCurrentRow((row + step + _slashMenu->count()) % _slashMenu->count());
                // Returning true keeps the key from the field, where the arrow would move the text
                // cursor.
                return true;
            }
            if (enter) {
                // Without a highlighted row, currentRow is -1 and the first command is taken.
                emit slashCommandPicked(_slashMenu->item(row < 0 ? 0 : row)->data(Qt::UserRole).toString());
                return true;
            }
        }
        // Reached only when the command menu did not take the key. Consuming it keeps a line break
        // out of the request.
        if (enter) {
            emit sendRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Rebuilds the rows from _text, so _text must be updated before the call. With no match the menu
// hides and the sizing is skipped, as there is no first row to measure.
void Composer::updateSlashMenu()
{
    const QList<SlashCommand> matches = SlashCommand::matching(_text);
    _slashMenu->clear();
    for (const SlashCommand &command : matches) {
        auto *item = new QListWidgetItem(lineIcon(command.icon, _colors.accent(), 16),
                                         command.command + QStringLiteral("  ") + command.label + QLatin1Char('\n')
                                             + command.description);
        item->setData(Qt::UserRole, command.command);
        item->setToolTip(plainToolTip(command.description));
        _slashMenu->addItem(item);
    }
    _slashMenu->setVisible(!matches.isEmpty());
    if (matches.isEmpty())
        return;
    // Clearing the list dropped the highlight; the first row gets it, so Enter has something to
    // pick at once.
    _slashMenu->setCurrentRow(0);
    const int windowHeight = window()->height();
    const int cap = narrowWindow(this) ? 240 : 280;
    // Takes 28 % of the window's height within limits: 800 gives 224, 500 gives 140 and is raised
    // to 176, 1200 gives 336 and is cut to 280, or 240 in a narrow window.
    const int maxHeight = std::clamp(int(0.28 * windowHeight), 176, cap);
    // Takes the first row's height for all rows: 3 matches of 40 need 128. Above the maximum the
    // list scrolls.
    const int rows = _slashMenu->sizeHintForRow(0) * int(matches.size()) + 8;
    _slashMenu->setFixedHeight(std::min(rows, maxHeight));
}

void Composer::showAccessModeMenu()
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("accessModeChoices"));
    for (AiAccessMode mode : {AiAccessMode::askForApproval, AiAccessMode::approveForMe, AiAccessMode::fullAccess}) {
        const bool current = mode == _view.accessMode;
        QAction *action = menu.addAction(lineIcon(accessModeIcon(mode), current ? _colors.accent() : _colors.muted(), 16),
                                         accessModeText(mode));
        action->setCheckable(true);
        action->setChecked(current);
        // The mode is captured by value, since the loop variable is gone by the time the action
        // fires.
        connect(action, &QAction::triggered, this, [this, mode] { emit accessModeChosen(mode); });
    }
    // Shifted up by the menu's own height, so it opens above the button: 90 tall over a button at
    // y = 700, it starts at 610. The menu is a local, so its actions end with this function.
    execMenu(menu, _accessMode->mapToGlobal(QPoint(0, -menu.sizeHint().height())));
}

void Composer::showModelMenu()
{
    // setView also disables the button while models load; this check covers a call that comes
    // another way.
    if (_view.loadingModels)
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("modelChoices"));
    // as_const keeps the loop from detaching, and so copying, the shared list.
    for (const QString &model : std::as_const(_view.models)) {
        QAction *action = menu.addAction(model);
        action->setCheckable(true);
        action->setChecked(model == _view.selectedModel);
        connect(action, &QAction::triggered, this, [this, model] { emit modelChosen(model); });
    }
    execMenu(menu, _model->mapToGlobal(QPoint(0, -menu.sizeHint().height())));
}
