#pragma once

#include "core/task_scope.h"
#include "features/database_tools/queries/database_query_tabs.h"
#include "features/database_services/profiles/database_profile_lists.h"

#include <QObject>
#include <functional>

// A history entry of the tab's session: the query tab that ran it (empty for entries that
// came with the profile) and its record.
struct DatabaseHistoryEntry {
    QString tabId;
    DatabaseQueryHistoryRecord record;
};

// The saved queries and the query history of one workspace tab. Every change is reported
// whole (the screen writes the event line); prompts and confirmations are injected.
class DatabaseSavedQueries : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        DatabaseQueryTabs &tabs;
        std::function<void(const QString &status)> status;
        std::function<void(const QList<DatabaseSavedQuery> &)> savedQueriesChanged;
        std::function<void(const QList<DatabaseQueryHistoryRecord> &)> historyChanged;
        // The name dialog: a trimmed, non-empty name or nothing.
        // title: the prompt's own ("Save Query", "Rename").
        std::function<QCoro::Task<std::optional<QString>>(QString suggestion, QString title)> promptName;
        std::function<QCoro::Task<bool>(QString message, QString confirmLabel)> confirm;
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    };

    DatabaseSavedQueries(Dependencies dependencies, QList<DatabaseSavedQuery> saved,
                         QList<DatabaseHistoryEntry> history, QObject *parent = nullptr);

    const QList<DatabaseSavedQuery> &savedQueries() const { return _saved; }
    const QList<DatabaseHistoryEntry> &history() const { return _history; }

    QCoro::Task<> saveCurrentQuery();
    void openSavedQuery(const DatabaseSavedQuery &query);
    QCoro::Task<> rename(QString id);
    QCoro::Task<> remove(QString id);
    // Into the tab that ran it (or a new one); a tab with unsaved text is asked about first.
    QCoro::Task<bool> reopen(DatabaseHistoryEntry entry);
    QCoro::Task<bool> clearHistory();
    // A run's record, newest first, the list kept at its limit.
    void record(DatabaseHistoryEntry entry);

signals:
    void changed();

private:
    void reportSaved();
    QString newId() const;

    Dependencies _d;
    QList<DatabaseSavedQuery> _saved;
    QList<DatabaseHistoryEntry> _history;
    TaskScope _tasks;
};
