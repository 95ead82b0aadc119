/*
 * A form dialog whose public save() validates the fields and leaves encrypting and sending to a
 * coroutine held in _tasks. The accessors hand out the live widgets, which the dialog keeps
 * owning.
 */
#pragma once

#include "core/task_scope.h"
#include "inventory/snippet.h"
#include "features/hosts/hosts_dependencies.h"

#include <QDialog>
#include <optional>

class FormField;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Adds or edits a snippet; the command and description are sealed with the vault
// (an edited snippet keeps its item key) before anything is sent.
class SnippetDialog : public QDialog {
    Q_OBJECT
public:
    SnippetDialog(const HostsDependencies &d, std::optional<Snippet> snippet, QWidget *parent = nullptr);

    QLineEdit *nameEdit() const { return _name; }
    QPlainTextEdit *commandEdit() const { return _command; }
    QLineEdit *descriptionEdit() const { return _description; }
    QComboBox *osList() const { return _os; }
    QCheckBox *confirmBox() const { return _confirm; }
    FormField *nameField() const { return _nameField; }
    FormField *commandField() const { return _commandField; }
    QPushButton *saveButton() const { return _save; }

    void save();

private:
    QCoro::Task<> saveTask();
    void setSaving(bool saving);

    const HostsDependencies _d;
    // Empty when adding; when editing, the copy whose id and item key the save reuses.
    std::optional<Snippet> _snippet;
    QLineEdit *_name;
    QPlainTextEdit *_command;
    QLineEdit *_description;
    QComboBox *_os;
    QCheckBox *_confirm;
    FormField *_nameField;
    FormField *_commandField;
    QPushButton *_save;
    bool _saving = false;
    // Declared last: C++ destroys members in reverse order, so the tasks go before the members
    // their coroutine uses.
    TaskScope _tasks;
};
