/*
 * Builds the grid settings popover and the tool button that opens it. State lives in the settings
 * notifier: a segment click or slider move calls a setter there, and the notifier's changed signal
 * brings the new state back through render, which sets segments, thumbs and value labels. Sliders
 * work in whole divisions, and GridSliderSteps converts between these and the stored doubles. The
 * _rendering flag keeps thumb moves made by render from being written back as if the user had made
 * them.
 */
#include "features/workspaces/grid_settings_popover.h"

#include "l10n/localization_scope.h"
#include "features/workspaces/workspace_grid_settings_notifier.h"
#include "ui/line_icons.h"
#include "ui/menu_popup.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cmath>

// With kCardHeight (180 to 520, 17 divisions of 20) a value of 300 gives 120 / 340 * 17 = 6, and
// 301 gives 6.05, also 6. A value of 600 is held to 520 and gives 17. The maximum must lie above
// the minimum, or the division has no usable result.
int GridSliderSteps::position(double value) const
{
    const double held = std::clamp(value, minimum, maximum);
    return int(std::lround((held - minimum) / (maximum - minimum) * divisions));
}

// The inverse of position: for kSpacing (4 to 28, 12 divisions) position 4 gives 4 + 24 * 4 / 12 =
// 12. The minimum and maximum are doubles, so the division keeps its fraction.
double GridSliderSteps::value(int position) const
{
    return minimum + (maximum - minimum) * position / divisions;
}

namespace {

// Rounds halves away from zero, so 12.5 reads "13pt".
QString points(double value)
{
    return QString::number(std::lround(value)) + QStringLiteral("pt");
}

} // namespace

// The settings are held by reference and must outlive the popover. The texts are read once here,
// which is enough because the button builds a new popover for each click.
GridSettingsPopover::GridSettingsPopover(WorkspaceGridSettingsNotifier &settings, QWidget *parent)
    : QWidget(parent), _settings(settings), _columns(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("gridSettingsPopover"));
    // GridSettingsButton subtracts the same 320 to line up the right edges, so change both
    // together.
    setFixedWidth(320);
    const AppLocalizations &t = l10n();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(10);
    auto *title = new QLabel(t.gridSettings());
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);

    auto *columnsRow = new QHBoxLayout;
    columnsRow->addWidget(new QLabel(t.columns()));
    columnsRow->addStretch(1);
    auto *segments = new QWidget;
    segments->setObjectName(QStringLiteral("columnSegments"));
    segments->setStyleSheet(QStringLiteral(
        "#columnSegments { border: 1px solid palette(mid); border-radius: 6px; }"
        // The theme's own text colour: the app's buttons are white on their accent.
        "#columnSegments QPushButton { border: none; border-left: 1px solid palette(mid); border-radius: 0;"
        " min-width: 30px; padding: 4px 6px; background: transparent; color: palette(window-text); }"
        "#columnSegments QPushButton#column-0 { border-left: none; }"
        "#columnSegments QPushButton:checked { background: rgba(99, 102, 241, 60); color: #6366F1; }"));
    auto *segmentsRow = new QHBoxLayout(segments);
    segmentsRow->setContentsMargins(0, 0, 0, 0);
    segmentsRow->setSpacing(0);
    // An exclusive group would refuse to uncheck its checked button by setChecked(false). Without
    // that rule render can set each segment in any order, and a column count outside 0 to 4 shows
    // none checked.
    _columns->setExclusive(false);
    // The number is both the button's id in the group and the column count stored in the settings;
    // 0 stands for Auto.
    for (int value = 0; value <= 4; ++value) {
        auto *segment = new QPushButton(value == 0 ? l10n().auto_() : QString::number(value));
        segment->setObjectName(QStringLiteral("column-") + QString::number(value));
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::NoFocus);
        _columns->addButton(segment, value);
        segmentsRow->addWidget(segment);
    }
    // idClicked comes from clicks and not from setChecked, so this path needs no _rendering test.
    connect(_columns, &QButtonGroup::idClicked, this, [this](int value) { _settings.setColumns(value); });
    columnsRow->addWidget(segments);
    column->addLayout(columnsRow);

    _cardHeight = addSlider(QStringLiteral("cardHeight"), t.cardHeight(), kCardHeight,
                            [this](double value) { _settings.setCardHeight(value); }, _cardHeightValue);
    _columnSpacing = addSlider(QStringLiteral("columnSpacing"), t.columnSpacing(), kSpacing,
                               [this](double value) { _settings.setColumnSpacing(value); }, _columnSpacingValue);
    _rowSpacing = addSlider(QStringLiteral("rowSpacing"), t.rowSpacing(), kSpacing,
                            [this](double value) { _settings.setRowSpacing(value); }, _rowSpacingValue);
    auto *reset = new QPushButton(t.reset());
    reset->setObjectName(QStringLiteral("gridSettingsReset"));
    reset->setFlat(true);
    connect(reset, &QPushButton::clicked, this, [this] { _settings.reset(); });
    column->addWidget(reset, 0, Qt::AlignRight);
    connect(&_settings, &Notifier::changed, this, &GridSettingsPopover::render);
    // Comes last because it writes to the sliders and value labels that the addSlider calls above
    // create.
    render();
}

// Adds a caption row and a slider below what the popover's layout already holds, so the order of
// calls is the order on screen. The value label goes out through the reference parameter, for
// render to fill in.
QSlider *GridSettingsPopover::addSlider(const QString &name, const QString &label, GridSliderSteps steps,
                                        std::function<void(double)> set, QLabel *&valueLabel)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addStretch(1);
    valueLabel = new QLabel;
    valueLabel->setObjectName(name + QStringLiteral("Value"));
    row->addWidget(valueLabel);
    // Relies on the constructor having installed a QVBoxLayout on this widget before the first
    // call.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->addLayout(row);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(name);
    slider->setRange(0, steps.divisions);
    // Qt's default page step is 10, which would jump over more than half of the 17 card height
    // divisions at once.
    slider->setPageStep(1);
    // A user's move writes the exact value of a division, and that value maps back to the same
    // position: 6 gives 300 and 300 gives 6. The setValue in a following render thus changes
    // nothing and the signal does not repeat.
    connect(slider, &QSlider::valueChanged, this, [this, steps, set = std::move(set)](int position) {
        if (!_rendering)
            set(steps.value(position));
    });
    layout->addWidget(slider);
    return slider;
}

void GridSettingsPopover::render()
{
    const WorkspaceGridSettings &settings = _settings.state();
    // Without the flag, a stored card height of 301 would move the thumb to division 6 and the
    // slider would write 300 over it.
    _rendering = true;
    for (QAbstractButton *segment : _columns->buttons())
        segment->setChecked(_columns->id(segment) == settings.columns);
    _cardHeight->setValue(kCardHeight.position(settings.cardHeight));
    _columnSpacing->setValue(kSpacing.position(settings.columnSpacing));
    _rowSpacing->setValue(kSpacing.position(settings.rowSpacing));
    _rendering = false;
    // The labels show the stored value and not the thumb's, so 301 reads "301pt" while the thumb
    // stands at 300.
    _cardHeightValue->setText(points(settings.cardHeight));
    _columnSpacingValue->setText(points(settings.columnSpacing));
    _rowSpacingValue->setText(points(settings.rowSpacing));
}

GridSettingsButton::GridSettingsButton(WorkspaceGridSettingsNotifier &settings, QWidget *parent)
    : QToolButton(parent), _settings(settings)
{
    setObjectName(QStringLiteral("gridSettingsButton"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(30, 30);
    followLocale(this, [this] { setToolTip(l10n().gridSettings()); });
    setIcon(lineIcon(LineIcon::Settings, palette().color(QPalette::WindowText), 16));
    connect(this, &QToolButton::clicked, this, [this] {
        // The menu deletes itself when closed, and the action and popover go with it: the action
        // is the menu's child and QWidgetAction owns its default widget. Each click starts with a
        // new set.
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("gridSettingsMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        auto *entry = new QWidgetAction(menu);
        entry->setDefaultWidget(new GridSettingsPopover(_settings));
        menu->addAction(entry);
        // For a button 30 wide the left edge is at 30 - 320 = -290, so a popover 320 wide ends at
        // the button's right edge, 4 pixels below it.
        popupMenu(menu, mapToGlobal(QPoint(width() - 320, height() + 4)));
    });
}

void GridSettingsButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // The icon is drawn in one fixed colour, so a palette change needs a new one.
    if (event->type() == QEvent::PaletteChange)
        setIcon(lineIcon(LineIcon::Settings, palette().color(QPalette::WindowText), 16));
}
