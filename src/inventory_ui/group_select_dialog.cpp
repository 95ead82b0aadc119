/*
 * Lets the user pick a group for a record, or create one on the spot. The combo box is rebuilt
 * from the candidate list by fill, and its item data holds the group ids, so the current row is
 * the one source of the choice. A group made through the add button joins the candidates and is
 * selected by the same refill.
 */
#include "inventory_ui/group_select_dialog.h"

#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/line_icons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

GroupSelectDialog::GroupSelectDialog(const QList<GroupFields> &candidates, std::optional<qint64> current,
                                     AddGroup addGroupDialog, QString area, QWidget *parent)
    : QDialog(parent),
      _addGroup(std::move(addGroupDialog)),
      _area(std::move(area)),
      _list(new QComboBox),
      _newGroup(new QPushButton),
      _confirm(new QPushButton)
{
    setObjectName(QStringLiteral("groupSelectDialog"));
    const AppLocalizations &t = l10n();
    const bool grouped = current.has_value();
    QVBoxLayout *layout = makeDialogColumn(this, grouped ? t.moveToGroup() : t.addToGroup(), 400);
    auto *caption = new QLabel(t.group());
    caption->setProperty("fieldLabel", true);
    layout->addWidget(caption);
    auto *row = new QHBoxLayout;
    _list->setObjectName(QStringLiteral("groupList"));
    _list->setMinimumHeight(36);
    row->addWidget(_list, 1);
    _newGroup->setObjectName(QStringLiteral("newGroupButton"));
    _newGroup->setToolTip(t.addGroup());
    _newGroup->setProperty("buttonStyle", QStringLiteral("outlined"));
    _newGroup->setIcon(lineIcon(LineIcon::FolderPlus, QColor(QStringLiteral("#6366F1")), 16));
    _newGroup->setFixedSize(36, 36);
    row->addWidget(_newGroup);
    layout->addLayout(row);
    _confirm->setObjectName(QStringLiteral("confirmButton"));
    _confirm->setText(grouped ? t.move() : t.add());
    layout->addSpacing(4);
    layout->addLayout(makeDialogButtons(this, {_confirm}));
    // An empty current differs from every id, so a record without a group is offered all
    // candidates.
    for (const GroupFields &group : candidates)
        if (group.id != current)
            _candidates.append(group);
    // Connected before the first fill, so the button follows the row from the start.
    connect(_list, &QComboBox::currentIndexChanged, this, [this] { _confirm->setEnabled(chosenGroupId().has_value()); });
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(_newGroup, &QPushButton::clicked, this,
            [this] { _tasks.start(addGroup(), _area, QStringLiteral("groups.addFromSelect")); });
    fill(std::nullopt);
}

// Row 0 is "no group" and carries no id, so candidate i sits in row i + 1: with ids 5 and 9,
// choosing 9 gives i = 1 and row 2. No choice, or an id that is not listed, selects row 0.
void GroupSelectDialog::fill(std::optional<qint64> choose)
{
    _list->clear();
    _list->addItem(l10n().noGroup());
    for (const GroupFields &group : _candidates)
        _list->addItem(group.name, group.id);
    int index = 0;
    for (int i = 0; i < _candidates.size(); ++i)
        if (choose && _candidates.at(i).id == *choose)
            index = i + 1;
    _list->setCurrentIndex(index);
    // currentIndexChanged is emitted only when the index changes, so the button is also set
    // directly.
    _confirm->setEnabled(chosenGroupId().has_value());
}

// The "no group" row has no data, which yields an invalid QVariant and so none; an empty box does
// the same.
std::optional<qint64> GroupSelectDialog::chosenGroupId() const
{
    const QVariant value = _list->currentData();
    if (!value.isValid())
        return std::nullopt;
    return value.toLongLong();
}

QCoro::Task<> GroupSelectDialog::addGroup()
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<GroupFields> group = co_await guard(_addGroup(this));
    // Cancelled: no refill, so the current choice is not reset.
    if (!group)
        co_return;
    // Drops an entry with the same id first, so the new group cannot appear twice; it then goes to
    // the end of the list.
    _candidates.removeIf([&](const GroupFields &listed) { return listed.id == group->id; });
    _candidates.append(*group);
    fill(group->id);
}
