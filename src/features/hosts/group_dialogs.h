#pragma once

#include "core/task_scope.h"
#include "features/hosts/group_dialog.h"
#include "features/hosts/hosts_dependencies.h"
#include "inventory/host.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// "Add to Group" / "Move to Group": a drop-down of the groups other than the record's
// own, and a button that creates a group and chooses it. Confirm needs a group.
class GroupSelectDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the group dialog for a new group; none when it was cancelled.
    using AddGroup = std::function<QCoro::Task<std::optional<GroupFields>>(QWidget *parent)>;

    // candidates: the account's groups, in list order; current: the record's group.
    GroupSelectDialog(const QList<GroupFields> &candidates, std::optional<qint64> current, AddGroup addGroup,
                      QString area, QWidget *parent = nullptr);

    QComboBox *list() const { return _list; }
    QPushButton *newGroupButton() const { return _newGroup; }
    QPushButton *confirmButton() const { return _confirm; }
    std::optional<qint64> chosenGroupId() const;

private:
    void fill(std::optional<qint64> choose);
    QCoro::Task<> addGroup();

    AddGroup _addGroup;
    QString _area;
    QList<GroupFields> _candidates;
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
