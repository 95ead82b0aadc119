#pragma once

#include "core/task_scope.h"
#include "features/database_services/runtime/database_session.h"
#include "features/database_services/workspace/database_workspace_protocol.h"
#include "features/database_workspace/query/database_permission_gate.h"

#include <QWidget>
#include <functional>
#include <memory>

class DatabaseSqlEditor;
class KnownHostsService;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;

// One open profile in the workspace window: its connection, the schema tree, the query
// editor and the result tabs of its runs. Every run passes the permission gate statement by
// statement before anything runs, and runs its statements one after another; history and
// audit records go to the app as event lines.
class DatabaseWorkspaceScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultRowLimit = DatabaseSession::kDefaultLimit;

    // Where the screen's event lines go (the process's standard output).
    using EventSink = std::function<void(const QString &line)>;

    DatabaseWorkspaceScreen(DatabaseWorkspaceOpenRequest request, KnownHostsService *knownHosts, EventSink events,
                            QWidget *parent = nullptr);
    ~DatabaseWorkspaceScreen() override;

    const DatabaseProfile &profile() const { return _request.profile; }
    // Refused while a statement runs; asks before unsaved text or an open transaction goes.
    QCoro::Task<bool> confirmCloseDatabase();

    QCoro::Task<> connectSession();
    // The selection, else the statement under the caret.
    QCoro::Task<> runQuery();
    QCoro::Task<> runAll();
    QCoro::Task<> cancelQuery();

    QString status() const { return _status; }
    bool connected() const { return _session != nullptr; }
    bool running() const { return _running; }
    bool inTransaction() const { return _inTransaction; }
    int rowLimit() const { return _rowLimit; }
    void setRowLimit(int limit);
    DatabaseSqlEditor *editor() const { return _editor; }
    QTabWidget *results() const { return _results; }

signals:
    void stateChanged();

private:
    QCoro::Task<> runText(QString text);
    QCoro::Task<> runStatements(QStringList statements);
    QCoro::Task<> refreshMetadata();
    void addExecution(const QString &sql, const DatabaseQueryResult *result, const QString &error);
    void recordHistory(const QString &sql, const DatabaseQueryResult *result, const QString &error);
    void audit(const QString &sql, const QString &status, const QJsonObject &metadata);
    void updateTransactionState(const QString &sql);
    void setStatus(const QString &status);
    void showMetadata(const QList<MetaDataNode> &nodes);
    void updateControls();
    void startTask(QCoro::Task<> task, const QString &operationId);

    DatabaseWorkspaceOpenRequest _request;
    KnownHostsService *_knownHosts;
    EventSink _events;
    DatabasePermissionGate _gate;
    std::unique_ptr<DatabaseSession> _session;
    QList<DatabaseQueryHistoryRecord> _history;
    QString _status;
    QString _savedSql;
    bool _connecting = false;
    bool _running = false;
    bool _inTransaction = false;
    int _rowLimit = kDefaultRowLimit;
    int _executionNumber = 0;

    QLabel *_dot;
    QLabel *_statusLabel;
    QPushButton *_reconnect;
    QPushButton *_run;
    QPushButton *_runAll;
    QPushButton *_cancel;
    QComboBox *_limit;
    QTreeWidget *_tree;
    DatabaseSqlEditor *_editor;
    QTabWidget *_results;
    TaskScope _tasks;
};
