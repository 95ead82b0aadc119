#pragma once

#include "core/task_scope.h"
#include "features/database_workspace/database_workspace_dependencies.h"
#include "features/database_services/profiles/database_profile.h"
#include "ui/context_menu.h"

#include <QSet>
#include <QWidget>

class DatabasePanelDelegate;
class DatabasePanelModel;
class QLabel;
class QListView;
class QPushButton;
class QStackedLayout;

// The main window's "database" view: shared project sections, the user's own groups and
// the ungrouped profiles, as rows or cards on one model (a change updates only its rows).
// A click on a header collapses it; a click on a row, a double click on a card or Enter
// opens the profile in the database workspace window (a second process). Menus manage
// profiles and groups; every failed write is reported and shown in an error toast.
class DatabasePanel : public QWidget {
    Q_OBJECT
public:
    explicit DatabasePanel(DatabaseWorkspaceDependencies dependencies, QWidget *parent = nullptr);

    QListView *list() const { return _list; }
    DatabasePanelModel *model() const { return _model; }
    // "list", "busy", "error", "empty" or "none" (signed out).
    QString shownState() const;
    QLabel *errorLabel() const { return _errorText; }
    QPushButton *retryButton() const { return _retry; }
    const QSet<qint64> &collapsedSections() const { return _collapsed; }

    void toggleSection(qint64 sectionId);
    QList<ContextMenuItem> profileMenuItems(const DatabaseProfile &profile);
    // None for shared sections and for users who may not manage account resources.
    QList<ContextMenuItem> groupMenuItems(const DatabaseGroup &group);
    void openProfile(const DatabaseProfile &profile);
    QCoro::Task<> open(QString profileId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool canManage() const;
    void render();
    void activate(const QModelIndex &index, bool fromDoubleClick);
    void showMenuAt(const QModelIndex &index, QPoint globalPosition);
    void run(QCoro::Task<> task, const QString &operation);
    QCoro::Task<> editProfileTask(DatabaseProfile profile);
    QCoro::Task<> deleteProfileTask(DatabaseProfile profile);
    QCoro::Task<> groupSelectTask(DatabaseProfile profile);
    QCoro::Task<> removeFromGroupTask(DatabaseProfile profile);
    QCoro::Task<> editGroupTask(DatabaseGroup group);
    QCoro::Task<> deleteGroupTask(DatabaseGroup group);

    DatabaseWorkspaceDependencies _d;
    DatabasePanelModel *_model;
    QListView *_list;
    DatabasePanelDelegate *_delegate;
    QStackedLayout *_stack;
    QWidget *_none;
    QWidget *_busy;
    QWidget *_error;
    QLabel *_errorText;
    QPushButton *_retry;
    QWidget *_empty;
    QLabel *_emptyTitle;
    QLabel *_emptyHint;
    QSet<qint64> _collapsed;
    // Where the last press in the list was: a click on a "more" glyph opens its menu.
    QPoint _pressPosition;
    // Last: its tasks see the panel gone before any other member goes.
    TaskScope _tasks;
};
