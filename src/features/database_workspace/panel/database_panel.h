#pragma once

#include "core/task_scope.h"
#include "features/database_workspace/database_workspace_dependencies.h"

#include <QWidget>

class DatabaseProfileListModel;
class QLabel;
class QListView;

// The main window's "database" view: the saved profiles; Enter or a double click opens one
// in the database workspace window (a second process), a failure shows as an error toast.
class DatabasePanel : public QWidget {
    Q_OBJECT
public:
    explicit DatabasePanel(DatabaseWorkspaceDependencies dependencies, QWidget *parent = nullptr);

    QCoro::Task<> open(QString profileId);
    QListView *list() const { return _list; }
    bool showsEmptyState() const;

private:
    void render();

    DatabaseWorkspaceDependencies _d;
    DatabaseProfileListModel *_model;
    QListView *_list;
    QLabel *_empty;
    TaskScope _tasks;
};
