#pragma once

#include "features/database_tools/queries/database_query_tabs.h"
#include "features/database_workspace/browse/database_browse_state.h"
#include "features/database_workspace/query/database_query_execution.h"

#include <QObject>
#include <optional>

class DatabaseSqlEditor;
class QStackedWidget;
class QTabBar;
class QWidget;

// A screen's query tabs: each an editor with the results of its runs (or a browsed table's
// pages, or the staged changes of one table for review), the tab bar over them and the
// stack that shows the active one's editor. Saved queries and history see them as
// DatabaseQueryTabs.
class DatabaseQueryTabSet : public QObject, public DatabaseQueryTabs {
    Q_OBJECT
public:
    struct QueryTab {
        QString id;
        QString title;
        std::optional<QString> savedSql;
        std::optional<QString> savedQueryId;
        // The qualified name of the table whose staged changes this review tab collects.
        std::optional<QString> changeSetKey;
        DatabaseSqlEditor *editor = nullptr;
        QList<DatabaseQueryExecution> executions;
        int activeExecution = -1;
        std::optional<DatabaseBrowseState> browse;
    };

    // The bar and the editors' stack are made as children of `parent`.
    explicit DatabaseQueryTabSet(QWidget *parent);

    QTabBar *bar() const { return _bar; }
    QStackedWidget *editors() const { return _editors; }
    int count() const { return int(_tabs.size()); }
    int activeIndex() const { return _active; }
    const QueryTab &at(int index) const { return _tabs.at(index); }
    QueryTab &current() { return _tabs[_active]; }
    const QueryTab &current() const { return _tabs[_active]; }
    QueryTab *byId(const QString &id);
    // Makes the tab active, wherever it stands now.
    QueryTab &activateTab(QueryTab &tab);
    // The tab's label: its title, with " •" while it holds unsaved text.
    QString label(int index) const;
    bool anyUnsaved() const;
    // The editors that came with the tabs, in their order.
    QList<QWidget *> editorWidgets() const;

    // A new tab, made active; an empty title takes the next default one.
    QueryTab &add(const QString &title, const QString &sql);
    void select(int index);
    // Removes without asking; the last one gone, a fresh tab takes its place.
    void remove(int index);
    void setSuggestions(const QStringList &suggestions);
    void render();

    // The results of the active tab.
    const QList<DatabaseQueryExecution> &executions() const;
    int activeExecution() const;
    const DatabaseQueryExecution *activeExecutionRecord() const;
    const DatabaseBrowseState *browseState() const;
    void append(QueryTab &tab, DatabaseQueryExecution execution);
    void selectExecution(int index);
    void closeExecution(int index);
    void clearExecutions();

    // DatabaseQueryTabs.
    std::optional<Tab> activeTab() const override;
    QList<Tab> tabs() const override;
    void updateTab(const Tab &tab) override;
    QString addTab(const QString &title, const QString &text, const std::optional<QString> &savedQueryId,
                   const QString &savedSql) override;
    void activate(const QString &id) override;
    void replaceText(const QString &id, const QString &text) override;

signals:
    // A tab was added: its editor joins the focus chain.
    void added();
    // Another tab's results are on screen (or the active one's changed).
    void resultsChanged();

private:
    Tab record(const QueryTab &tab) const;

    QTabBar *_bar;
    QStackedWidget *_editors;
    QList<QueryTab> _tabs;
    int _active = -1;
    int _nextNumber = 1;
    QStringList _suggestions;
};
