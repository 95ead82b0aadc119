#pragma once

#include "features/database_services/profiles/database_profile.h"

#include <QWidget>

class QLabel;
struct DatabaseQueryExecution;

// The line under a workspace screen: the connection, the engine, the active result's
// summary and the row limit.
class DatabaseStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit DatabaseStatusBar(DatabaseEngine engine, QWidget *parent = nullptr);

    // The summary says "executing" while something runs, else what the execution gave.
    void showState(bool connected, bool running, int rowLimit, const DatabaseQueryExecution *execution);

    QLabel *connectionLabel() const { return _connection; }
    QLabel *summaryLabel() const { return _summary; }
    QLabel *limitLabel() const { return _limit; }

private:
    QLabel *_connection;
    QLabel *_engine;
    QLabel *_summary;
    QLabel *_limit;
};
