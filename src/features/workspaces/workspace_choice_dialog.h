#pragma once

#include "core/task_scope.h"
#include "features/workspaces/workspace.h"

#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLineEdit;
class QPushButton;
class SettingsNotifier;
class WorkspacesNotifier;

// Asks for a workspace (or tab) name; the confirm button (and Enter) work only while the
// trimmed name is not empty.
class WorkspaceNameDialog : public QDialog {
    Q_OBJECT
public:
    WorkspaceNameDialog(const QString &title, const QString &confirmLabel, QWidget *parent = nullptr,
                        const QString &initialName = {}, const std::optional<QString> &fieldLabel = std::nullopt,
                        const std::optional<QString> &hintText = std::nullopt);

    QLineEdit *nameEdit() const { return _name; }
    QPushButton *confirmButton() const { return _confirm; }
    QString name() const;

private:
    QLineEdit *_name;
    QPushButton *_confirm;
};

// The workspace a host opens in: a drop-down of the account's workspaces with the
// selected one chosen, and a button that creates a new one and chooses it.
class WorkspaceChoiceDialog : public QDialog {
    Q_OBJECT
public:
    WorkspaceChoiceDialog(WorkspacesNotifier &workspaces, SettingsNotifier &settings, const QString &title,
                          const QString &actionLabel, QWidget *parent = nullptr);

    // Completes with the chosen workspace, or none when cancelled. Loads the list once
    // more when it is empty; with none at all it shows a toast and answers none.
    static QCoro::Task<std::optional<Workspace>> choose(QWidget *parent, WorkspacesNotifier &workspaces,
                                                        SettingsNotifier &settings, QString title, QString actionLabel);

    QComboBox *list() const { return _list; }
    QPushButton *addButton() const { return _add; }
    QPushButton *actionButton() const { return _action; }
    std::optional<Workspace> chosen() const;

private:
    void fill(std::optional<qint64> choose);
    QCoro::Task<> createWorkspace();

    WorkspacesNotifier &_workspaces;
    SettingsNotifier &_settings;
    QList<Workspace> _shown;
    QComboBox *_list;
    QPushButton *_add;
    QPushButton *_action;
    TaskScope _tasks;
};
