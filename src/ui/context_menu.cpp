/*
 * Builds a popup from a list of entries and runs the chosen one's action after the popup has been
 * destroyed. A mouse click reaches the entry's label and a keyboard choice reaches its action, and
 * both write the row's index into one local variable of the coroutine. The coroutine waits for the
 * menu to hide, deletes it and then reads that index.
 */
#include "ui/context_menu.h"

#include "ui/menu_popup.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QWidgetAction>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kEntryHeight = 32;

// A menu row whose text colour tells danger and disabled apart from plain items.
class ContextMenuEntry : public QLabel {
public:
    ContextMenuEntry(const ContextMenuItem &item, std::function<void()> choose, QWidget *parent)
        : QLabel(parent), _enabled(item.enabled), _choose(std::move(choose))
    {
        setTextFormat(Qt::PlainText);
        setText(item.label);
        setFixedHeight(kEntryHeight);
        setMinimumWidth(160);
        setContentsMargins(12, 0, 16, 0);
        setAttribute(Qt::WA_Hover);
        QFont small = font();
        small.setPixelSize(12);
        setFont(small);
        const QString color = !item.enabled ? QStringLiteral("palette(placeholder-text)")
            : item.danger                   ? QStringLiteral("#EF4444")
                                            : QStringLiteral("palette(text)");
        // Under the pointer or chosen by the arrows (the menu's active entry).
        const QString hover = item.enabled ? QStringLiteral("QLabel:hover, QLabel[active=\"true\"] {"
                                                            " background: palette(highlight); }")
                                           : QString();
        setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; border-radius: 4px; }").arg(color)
                      + hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release is delivered here even after the pointer was dragged off the row, so the
        // position test lets a press be abandoned.
        if (_enabled && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _choose();
    }

private:
    bool _enabled;
    std::function<void()> _choose;
};

} // namespace

ContextMenuItem ContextMenuItem::divider()
{
    // In field order: danger false, isDivider true, enabled false.
    return {QString(), [] {}, false, true, false};
}

QCoro::Task<> showContextMenu(QWidget *context, QPoint globalPosition, QList<ContextMenuItem> items)
{
    if (!context)
        co_return;
    QPointer<QWidget> mounted(context);
    // Owned here rather than by the context so a vanished context cannot take the
    // menu (and this task's wake-up) with it.
    auto menu = std::make_unique<QMenu>();
    menu->setStyleSheet(QStringLiteral(
        "QMenu { background: palette(window); border: 1px solid palette(mid); border-radius: 8px; padding: 4px; }"
        "QMenu::separator { height: 1px; background: palette(mid); margin: 4px 6px; }"));
    roundMenuCorners(menu.get(), 8);

    // Stays -1 when the menu closes without a choice. The index counts dividers too, so with Copy,
    // a divider and Delete, choosing Delete stores 2 and items[2] is the right entry.
    int chosen = -1;
    for (int index = 0; index < items.size(); ++index) {
        const ContextMenuItem &item = items[index];
        if (item.isDivider) {
            menu->addSeparator();
            continue;
        }
        auto *action = new QWidgetAction(menu.get());
        QMenu *owner = menu.get();
        action->setDefaultWidget(new ContextMenuEntry(item, [&chosen, index, owner] {
            // Set before close(), because closing emits aboutToHide, which the coroutine waits
            // for.
            chosen = index;
            owner->close();
        }, menu.get()));
        action->setEnabled(item.enabled);
        QObject::connect(action, &QAction::triggered, menu.get(), [&chosen, index] { chosen = index; });
        menu->addAction(action);
    }
    popupMenu(menu.get(), globalPosition);
    co_await qCoro(menu.get(), &QMenu::aboutToHide);
    // A keyboard choice is announced right after the menu hides.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    menu.reset();
    // The context may have been deleted during either wait, so mounted is tested only now; an
    // entry with an empty onTap is skipped, as calling an empty std::function throws.
    if (chosen >= 0 && mounted && items[chosen].onTap)
        items[chosen].onTap();
}
