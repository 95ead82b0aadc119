#pragma once

#include "features/database_services/results/database_result_format_service.h"
#include "features/database_workspace/query/database_query_execution.h"

#include <QElapsedTimer>
#include <QWidget>

class DatabaseQueryResultsView;
class QHBoxLayout;
class QLabel;
class QTabBar;
class QToolButton;
struct DatabaseBrowseState;

// The lower half of a query tab: a bar with one tab per execution, a browsed table's paging
// and the copy and clear commands, over the grid of the selected execution. During a long
// run it is drawn a few times a second, however fast statements end.
class DatabaseResultsPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPaceMs = 100;

    explicit DatabaseResultsPane(QWidget *parent = nullptr);

    void render(const QList<DatabaseQueryExecution> &executions, int active);
    // While pacing, a render asked for within kPaceMs of the last is owed instead.
    void setPacing(bool pacing) { _pacing = pacing; }
    bool renderDue();
    bool renderOwed() const { return _owed; }
    // Paging for a browsed table with a page on screen, none otherwise.
    void showPaging(const DatabaseBrowseState *browse, int rowsShown, bool running, bool redis);
    void showCommands(bool hasExecutions, bool copyEnabled);
    // A tool button for the shown table's rows, placed before Copy.
    void addTableTool(QWidget *button);

    QTabBar *tabBar() const { return _tabs; }
    DatabaseQueryResultsView *view() const { return _view; }
    QLabel *pageLabel() const { return _pageLabel; }
    QToolButton *nextPageButton() const { return _next; }
    // Its controls in the order Tab takes them, the table tools among them.
    QList<QWidget *> focusOrder() const;

signals:
    void executionSelected(int index);
    void executionClosed(int index);
    void clearRequested();
    void optionsRequested();
    void previousPageRequested();
    void nextPageRequested();
    void copyRequested(DatabaseResultFormat format);

private:
    // What each tab shows, so a render touches only the tabs that changed.
    struct TabLook {
        QString text;
        QString tip;
        QRgb colour = 0;
        bool warn = false;
        bool operator==(const TabLook &) const = default;
    };

    QTabBar *_tabs;
    QLabel *_caption;
    QToolButton *_filter;
    QToolButton *_previous;
    QLabel *_pageLabel;
    QToolButton *_next;
    QToolButton *_copy;
    QToolButton *_clear;
    DatabaseQueryResultsView *_view;
    QHBoxLayout *_header;
    QList<QWidget *> _tableTools;
    QList<TabLook> _looks;
    bool _pacing = false;
    bool _owed = false;
    QElapsedTimer _shown;
};
