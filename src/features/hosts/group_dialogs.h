#pragma once

#include "core/task_scope.h"
#include "inventory/host.h"
#include "features/hosts/hosts_dependencies.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// "Add to Group" / "Move to Group": a drop-down of the groups other than the host's
// own, and a button that creates a group and chooses it. Confirm needs a group.
class GroupSelectDialog : public QDialog {
    Q_OBJECT
public:
    GroupSelectDialog(const HostsDependencies &d, const Host &host, QWidget *parent = nullptr);

    QComboBox *list() const { return _list; }
    QPushButton *newGroupButton() const { return _newGroup; }
    QPushButton *confirmButton() const { return _confirm; }
    std::optional<qint64> chosenGroupId() const;

private:
    void fill(std::optional<qint64> choose);
    QCoro::Task<> addGroup();

    const HostsDependencies _d;
    QList<HostGroup> _candidates;
    QComboBox *_list;
    QPushButton *_newGroup;
    QPushButton *_confirm;
    TaskScope _tasks;
};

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
