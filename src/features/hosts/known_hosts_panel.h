#pragma once

#include "core/task_scope.h"
#include "features/hosts/hosts_dependencies.h"
#include "host_keys/known_hosts_service.h"
#include "ui/context_menu.h"
#include "ui/record_panel.h"

#include <QPoint>
#include <QWidget>

// The known hosts view: the host keys trusted on this device, as cards or rows, with
// "Create Host" and "Delete". It reads the store itself, again whenever the refresh
// counter moves. A damaged store is shown with its message and a way to reset it
// (after which every host's key is asked for again).
class KnownHostsPanel : public RecordPanel {
    Q_OBJECT
public:
    explicit KnownHostsPanel(HostsDependencies dependencies, QWidget *parent = nullptr);

    const QList<KnownHost> &entries() const { return _entries; }
    std::optional<QString> loadError() const { return _error; }
    void reload();
    QList<ContextMenuItem> menuItems(const KnownHost &entry);
    void createHost(const KnownHost &entry);
    void removeEntry(const KnownHost &entry);
    void resetStore();

private:
    void refresh();
    QWidget *buildEmpty();
    QWidget *buildError();
    QCoro::Task<> removeTask(KnownHost entry);
    QCoro::Task<> resetTask();

    HostsDependencies _d;
    QList<KnownHost> _entries;
    std::optional<QString> _error;
    TaskScope _tasks;
};
