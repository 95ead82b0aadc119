#pragma once

#include "features/monitoring/host_monitor.h"
#include "features/monitoring/monitoring_dependencies.h"

#include <QDialog>
#include <functional>

class QPushButton;
class RecordListView;

// A monitor's history points, newest first, with their CSV download.
class HistoryDataDialog : public QDialog {
    Q_OBJECT
public:
    // Asks where to save; an empty answer cancels. Tests give their own.
    using SavePathChooser = std::function<QString(QWidget *parent, const QString &suggestedName)>;

    HistoryDataDialog(MonitoringDependencies dependencies, QString hostLabel, QList<MonitorHistoryPoint> history,
                      QWidget *parent = nullptr);

    void setSavePathChooser(SavePathChooser chooser) { _choosePath = std::move(chooser); }
    RecordListView *list() const { return _list; }
    QPushButton *downloadButton() const { return _download; }
    void downloadCsv();

private:
    MonitoringDependencies _d;
    QString _hostLabel;
    QList<MonitorHistoryPoint> _history;
    SavePathChooser _choosePath;
    RecordListView *_list = nullptr;
    QPushButton *_download;
};
