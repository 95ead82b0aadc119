#pragma once

#include "core/task_scope.h"
#include "features/forwarding/forwarding_dependencies.h"
#include "ui/context_menu.h"
#include "ui/record_panel.h"

#include <QJsonObject>

// The port forwarding view: the account's rules as rows or cards, each coloured by
// whether it runs on this machine, with start and stop, edit (optionally restarting a
// running rule), duplicate and delete. Loads the rules when first shown.
class PortForwardingPanel : public RecordPanel {
    Q_OBJECT
public:
    explicit PortForwardingPanel(const ForwardingDependencies &d, QWidget *parent = nullptr);

    // The store's rows, each with "active" (the runner runs it).
    QList<QJsonObject> displayRows() const;
    // Opens the rule dialog for a new rule; the rules load again when it closes.
    void addRule();
    // Starts or stops the rule, or says why it cannot.
    void toggleRule(const QJsonObject &row);
    // The row's menu: Start or Stop, Edit, Duplicate, Delete.
    QList<ContextMenuItem> menuItems(const QJsonObject &row);

    static QString ruleKey(qint64 ruleId);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    QWidget *buildEmpty();
    RecordEntry ruleEntry(const QJsonObject &row, bool grid) const;
    std::optional<QJsonObject> rowOf(const QString &key) const;
    void showContextMenu(QPoint globalPosition, const QJsonObject &row);
    QCoro::Task<> toggleTask(QJsonObject row);
    QCoro::Task<> addTask();
    QCoro::Task<> editTask(QJsonObject row);
    QCoro::Task<> duplicateTask(QJsonObject row);
    QCoro::Task<> deleteTask(QJsonObject row);

    const ForwardingDependencies &_d;
    bool _loaded = false;
    TaskScope _tasks;
};
