/*
 * Confirms the deletion of a host group and carries it out. The constructor gathers the group's
 * hosts, which decides whether the choice to delete them is offered at all. A click starts run(),
 * which closes the dialog only once every removal has succeeded.
 */
#include "features/hosts/delete_group_dialog.h"

#include "core/error_sink.h"
#include "inventory/account_lists.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/dialog_frame.h"
#include "ui/themed_check_box.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DeleteGroupDialog::DeleteGroupDialog(const HostsDependencies &d, const HostGroup &group, QWidget *parent)
    : QDialog(parent), _d(d), _group(group), _note(new QLabel), _delete(new QPushButton)
{
    setObjectName(QStringLiteral("deleteGroupDialog"));
    QVBoxLayout *layout = makeDialogColumn(this, l10n().deleteGroupTitle(), 400);
    auto *question = new QLabel(l10n().deleteGroupQuestion(group.name));
    // Keeps tags in a group name from being rendered as markup.
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    layout->addWidget(question);
    // Copies are kept, so the loop in run() does not walk the live list while its own removals
    // change it.
    for (const Host &host : _d.lists.hosts().state())
        if (host.groupId == group.id)
            _hosts.append(host);
    // For an empty group _deleteHosts stays null, which is why run() tests the pointer before the
    // tick.
    if (!_hosts.isEmpty()) {
        _deleteHosts = new ThemedCheckBox;
        _deleteHosts->setObjectName(QStringLiteral("deleteHostsBox"));
        _deleteHosts->setText(l10n().deleteAllHostsInGroup());
        _deleteHosts->setStyleSheet(QStringLiteral("color: #EF4444;"));
        layout->addWidget(_deleteHosts);
        // The note says the hosts will be ungrouped, which holds only while the box is not ticked.
        connect(_deleteHosts, &QCheckBox::toggled, this, [this](bool on) { _note->setVisible(!on); });
    }
    _note->setObjectName(QStringLiteral("ungroupNote"));
    _note->setText(l10n().groupHostsWillBeUngrouped());
    _note->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(_note);
    _delete->setObjectName(QStringLiteral("deleteButton"));
    _delete->setText(l10n().delete_());
    _delete->setStyleSheet(QStringLiteral("QPushButton { background: #EF4444; color: #FFFFFF; }"));
    layout->addSpacing(4);
    layout->addLayout(makeDialogButtons(this, {_delete}));
    connect(_delete, &QPushButton::clicked, this, [this] {
        // Disabled before the task starts, so a second click cannot start a second run; only the
        // failure path enables it again.
        _delete->setEnabled(false);
        _tasks.start(run(), QStringLiteral("hosts"), QStringLiteral("hosts.deleteGroup"));
    });
}

QCoro::Task<> DeleteGroupDialog::run()
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        if (_deleteHosts && _deleteHosts->isChecked())
            for (const Host &host : _hosts) {
                // Each removal is awaited before the next. If the second of three fails, the first
                // is gone, and the third and the group are not attempted.
                co_await guard(_d.lists.hosts().remove(host.id));
            }
        co_await guard(_d.lists.groups().remove(_group.id));
        accept();
    } catch (const std::exception &failure) {
        // The panel waits for nothing here: a failure would otherwise only be reported.
        reportFailure(failure, QStringLiteral("hosts"), QStringLiteral("hosts.deleteGroup"),
                      {{QStringLiteral("group_id"), _group.id}});
        if (guard.cancelled())
            co_return;
        AppToast::error(this, _d.settings.state(), failureText(failure));
        _delete->setEnabled(true);
    }
}
