#pragma once

#include "core/task_scope.h"

#include <QDialog>
#include <memory>

class DatabaseSession;
class QStackedWidget;
class QTabWidget;

// "Database Objects": one tab per section the engine's object listing returns (views,
// routines, triggers, sequences …), each failure in its tab; a failed listing shows its
// error, an empty one says the engine has none.
class DatabaseObjectListDialog : public QDialog {
    Q_OBJECT
public:
    explicit DatabaseObjectListDialog(QWidget *parent = nullptr);

    // Starts the listing; the dialog shows a progress line until it ends. It keeps the
    // session while it lists, so a reconnect cannot pull it away.
    void load(std::shared_ptr<DatabaseSession> session);
    QTabWidget *tabs() const { return _tabs; }
    bool loading() const;

private:
    QCoro::Task<> list(std::shared_ptr<DatabaseSession> session);

    QStackedWidget *_body;
    QTabWidget *_tabs;
    TaskScope _tasks;
};
