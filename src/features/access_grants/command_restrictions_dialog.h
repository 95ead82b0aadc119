#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// The command restrictions of a grant: on or off, the ids of the blocked built-in rules
// (ids of another system's rules are kept as they are) and the owner's own commands.
struct CommandRestrictions {
    bool enabled = false;
    QStringList blockedCommandKeys;
    QStringList customBlockedCommands;

    bool operator==(const CommandRestrictions &) const = default;
};

// One card per rule category of the host's system, "Block all commands" and the custom
// commands; the member's app applies them before it sends Enter to the terminal. None on
// Cancel. The saved custom commands are trimmed, without blank lines and repeats.
QCoro::Task<std::optional<CommandRestrictions>> showCommandRestrictionsDialog(QWidget *parent,
                                                                             CommandRestrictions current,
                                                                             std::optional<QString> hostOs);
// Edits the part of the selection that belongs to the category's rules; the whole new
// selection on Save.
QCoro::Task<std::optional<QStringList>> showCommandRestrictionGroupDialog(QWidget *parent, QString category,
                                                                         QStringList ruleIds, QStringList ruleLabels,
                                                                         QStringList selection);
// The custom commands' text; the new text on Save.
QCoro::Task<std::optional<QString>> showCustomCommandRestrictionsDialog(QWidget *parent, QString text);
// Lines trimmed, blank ones and repeats dropped.
QStringList cleanCommandLines(const QString &text);
