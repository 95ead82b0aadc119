#pragma once

#include "core/task_scope.h"
#include "features/hosts/hosts_dependencies.h"
#include "inventory/host.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// "Delete Group": optionally deletes the group's hosts (those in it when the dialog
// opened, one after the other) before the group. A failure stays in the dialog with a
// toast; the group and any hosts not yet deleted remain.
class DeleteGroupDialog : public QDialog {
    Q_OBJECT
public:
    DeleteGroupDialog(const HostsDependencies &d, const HostGroup &group, QWidget *parent = nullptr);

    QCheckBox *deleteHostsBox() const { return _deleteHosts; }
    QLabel *note() const { return _note; }
    QPushButton *deleteButton() const { return _delete; }

private:
    QCoro::Task<> run();

    const HostsDependencies _d;
    HostGroup _group;
    QList<Host> _hosts;
    QCheckBox *_deleteHosts = nullptr;
    QLabel *_note;
    QPushButton *_delete;
    TaskScope _tasks;
};
