#pragma once

#include "features/database_services/profiles/database_profile_lists.h"

#include <QDialog>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

// Turns the active tab's query into a new, enabled scheduled CSV export whose first run
// falls due one interval later. It neither runs nor stores anything.
class ExportScheduleDialog : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    ExportScheduleDialog(QString statement, QString folder, const QString &tabTitle, QString deviceId, Clock clock,
                         QWidget *parent = nullptr);

    QLineEdit *nameEdit() const { return _name; }
    QLineEdit *prefixEdit() const { return _prefix; }
    void setInterval(DatabaseExportInterval interval);
    std::optional<DatabaseExportSchedule> schedule() const { return _schedule; }
    std::optional<QString> errorText() const { return _errorText; }
    void save();

private:
    void edited();

    QString _statement;
    QString _folder;
    QString _deviceId;
    Clock _clock;
    DatabaseExportInterval _interval = DatabaseExportInterval::hourly;
    QLineEdit *_name;
    QLineEdit *_prefix;
    QComboBox *_intervalBox;
    QLabel *_error;
    std::optional<QString> _errorText;
    std::optional<DatabaseExportSchedule> _schedule;
};
