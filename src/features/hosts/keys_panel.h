#pragma once

#include "core/task_scope.h"
#include "inventory/ssh_key.h"
#include "features/hosts/hosts_dependencies.h"
#include "ui/record_panel.h"

#include <QPoint>
#include <QWidget>

// The keys view: the account's SSH keys as cards or rows, each with Edit (the key read
// afresh and opened for the dialog) and Delete; shared keys show their project and
// offer nothing.
class KeysPanel : public RecordPanel {
    Q_OBJECT
public:
    explicit KeysPanel(HostsDependencies dependencies, QWidget *parent = nullptr);

    // "3/7/2025": the date as written in the time (no zone conversion); empty when unreadable.
    static QString formatDate(const std::optional<QString> &createdAt);

    void showContextMenu(QPoint globalPosition, const SshKey &key);
    void editKey(const SshKey &key);
    void deleteKey(const SshKey &key);

private:
    void refresh();
    QCoro::Task<> editTask(SshKey key);
    QCoro::Task<> deleteTask(SshKey key);

    HostsDependencies _d;
    TaskScope _tasks;
};
