/*
 * Assembles a menu row from an icon and two labels, wraps it in a widget action and wires it so
 * that mouse and keyboard end in the same signal. The event filter turns a mouse release on the
 * row into the action's trigger, and that signal runs onChoose.
 */
#include "ui/described_menu.h"

#include "config/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// A click on an entry's widget chooses the entry and closes the menu.
class ClickToTrigger : public QObject {
public:
    ClickToTrigger(QWidgetAction *action, QMenu *menu) : QObject(menu), _action(action), _menu(menu) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        // Closed before triggering, so that on a click onChoose does not run under an open popup.
        _menu->close();
        _action->trigger();
        return true;
    }

private:
    QWidgetAction *_action;
    QMenu *_menu;
};

} // namespace

QWidgetAction *addDescribedEntry(QMenu *menu, LineIcon icon, const QString &title, const QString &description,
                                 std::function<void()> onChoose)
{
    auto *entry = new QWidget;
    // The style sheet selects by this name, so the highlight belongs to the row and is not
    // repeated by the labels inside it.
    entry->setObjectName(QStringLiteral("addEntry"));
    auto *layout = new QHBoxLayout(entry);
    layout->setContentsMargins(12, 8, 16, 8);
    layout->setSpacing(12);
    auto *iconLabel = new QLabel;
    iconLabel->setPixmap(lineIcon(icon, brand::kAccent, 18).pixmap(18, 18));
    layout->addWidget(iconLabel, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title);
    QFont bold = titleLabel->font();
    bold.setWeight(QFont::DemiBold);
    titleLabel->setFont(bold);
    texts->addWidget(titleLabel);
    auto *descriptionLabel = new QLabel(description);
    QFont small = descriptionLabel->font();
    small.setPixelSize(12);
    descriptionLabel->setFont(small);
    descriptionLabel->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(descriptionLabel);
    layout->addLayout(texts, 1);
    entry->setAttribute(Qt::WA_Hover);
    // Under the pointer or chosen by the arrows (popupMenu marks the menu's active entry).
    entry->setStyleSheet(QStringLiteral("#addEntry:hover, #addEntry[active=\"true\"] { background: rgba(99, 102, 241, 30); "
                                        "border-radius: 6px; }"));
    auto *action = new QWidgetAction(menu);
    // The action takes ownership of entry here and the menu owns the action, so deleting the menu
    // frees the whole row.
    action->setDefaultWidget(entry);
    menu->addAction(action);
    QObject::connect(action, &QAction::triggered, menu, std::move(onChoose));
    // The labels leave mouse releases to their parent, so one filter on the row covers them.
    entry->installEventFilter(new ClickToTrigger(action, menu));
    return action;
}
