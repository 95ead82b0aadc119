#pragma once

#include "core/task_scope.h"
#include "inventory_ui/group_dialog.h"

#include <QDialog>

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
