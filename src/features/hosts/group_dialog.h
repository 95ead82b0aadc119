#pragma once

#include "core/task_scope.h"
#include "inventory/host.h"
#include "inventory/hosts_notifier.h"

#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>

class ColorPaletteRow;
class FormField;
class QLineEdit;
class QPushButton;
class SettingsNotifier;

// Creates a host group, or renames and recolours one; it closes with the group as the
// cloud saved it. A failed save is reported and shown in a toast; the dialog stays.
class GroupDialog : public QDialog {
    Q_OBJECT
public:
    GroupDialog(GroupsNotifier &groups, SettingsNotifier &settings, std::optional<HostGroup> group,
                QWidget *parent = nullptr);

    // Opens the dialog and completes with the saved group, or none when cancelled.
    static QCoro::Task<std::optional<HostGroup>> ask(QWidget *parent, GroupsNotifier &groups,
                                                     SettingsNotifier &settings, std::optional<HostGroup> group);

    std::optional<HostGroup> savedGroup() const { return _saved; }
    FormField *nameField() const { return _nameField; }
    QLineEdit *nameEdit() const { return _name; }
    ColorPaletteRow *colors() const { return _colors; }
    QPushButton *saveButton() const { return _save; }

private:
    void save();
    QCoro::Task<> saveTask(QJsonObject body);
    void setSaving(bool saving);

    GroupsNotifier &_groups;
    SettingsNotifier &_settings;
    std::optional<HostGroup> _group;
    std::optional<HostGroup> _saved;
    bool _saving = false;
    QLineEdit *_name;
    FormField *_nameField;
    ColorPaletteRow *_colors;
    QPushButton *_save;
    TaskScope _tasks;
};
