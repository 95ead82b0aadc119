#pragma once

#include <QDialog>
#include <QDateTime>
#include <QStringList>
#include <functional>
#include <utility>

class DatabaseExportRunner;
class QVBoxLayout;

// The list of this device's scheduled exports: switch, run now, delete; and the entry
// that schedules the current query. The list follows the runner as runs finish.
class ExportSchedulesDialog : public QDialog {
    Q_OBJECT
public:
    ExportSchedulesDialog(DatabaseExportRunner &runner, std::function<void()> scheduleCurrentQuery,
                          QWidget *parent = nullptr);

private:
    void refresh();
    // focus: the schedule id and the control's name; before: the ids shown until now.
    void restoreFocus(const std::pair<QString, QString> &focus, const QStringList &before);

    DatabaseExportRunner &_runner;
    QVBoxLayout *_rows;
    QStringList _shownIds;
};
