#pragma once

#include "core/task_scope.h"
#include "features/forwarding/machine.h"
#include "features/forwarding/forwarding_dependencies.h"
#include "ui/context_menu.h"
#include "ui/record_panel.h"

#include <QDateTime>
#include <QVariantMap>
#include <optional>

// The devices view: the account's devices on the private network as rows or cards, each
// with a menu to rename or remove it. This desktop app is never on the private network
// itself, so no device is marked as this one.
class MachinesPanel : public RecordPanel {
    Q_OBJECT
public:
    explicit MachinesPanel(const ForwardingDependencies &d, QWidget *parent = nullptr);

    // "just now", "<n>m ago", "<n>h ago", "<n>d ago"; none for a value that is not an
    // ISO 8601 date and time.
    static std::optional<QString> lastSeenRelative(const std::optional<QString> &lastSeen, const QDateTime &now);
    // The device's fields as its error reports carry them.
    static QVariantMap reportContext(const Machine &machine);
    // The device's menu: Edit (rename) and Remove.
    QList<ContextMenuItem> menuItems(const Machine &machine);

private:
    void refresh();
    RecordEntry machineEntry(const Machine &machine, bool grid) const;
    void showContextMenu(QPoint globalPosition, const Machine &machine);
    QCoro::Task<> removeTask(Machine machine);

    const ForwardingDependencies &_d;
    TaskScope _tasks;
};
