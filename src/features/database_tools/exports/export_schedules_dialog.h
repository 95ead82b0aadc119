#pragma once

#include <QDialog>
#include <QDateTime>
#include <functional>

class DatabaseExportRunner;
class QVBoxLayout;

// The list of this device's scheduled exports: switch, run now, delete; and the entry
// that schedules the current query. The list follows the runner as runs finish.
class ExportSchedulesDialog : public QDialog {
    Q_OBJECT
public:
    ExportSchedulesDialog(DatabaseExportRunner &runner, std::function<void()> scheduleCurrentQuery,
                          QWidget *parent = nullptr);

    // Year-month-day hour:minute in the time's own zone, no seconds.
    static QString formatDateTime(const QDateTime &time);

private:
    void refresh();

    DatabaseExportRunner &_runner;
    QVBoxLayout *_rows;
};
