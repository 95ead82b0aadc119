#pragma once

#include "core/task_scope.h"
#include "features/projects/audit_dialog_header.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>

class ApiService;
class ErrorSink;
class QComboBox;
class QLineEdit;
class QTimer;
class QToolButton;
class QVBoxLayout;
class SettingsNotifier;

// "Project Audit Log": the runtime audit of every host the project shares (or of one
// grant), searchable, filtered by event type and status, copied as CSV. A search waits for
// a pause in typing, and only the newest request's reply is shown. A failed load says so
// above what an earlier load brought, and never leaves "No audit events found." standing
// for a log it could not read.
class ProjectAuditDialog : public QDialog {
    Q_OBJECT
public:
    struct Dependencies {
        ApiService &api;
        SettingsNotifier &settings;
        ErrorSink &errors;
    };
    // Whose audit the dialog reads: its address, its titles and the id its failures name.
    struct Source {
        QString base;
        QString title;
        QString subtitle;
        QString contextKey;
        qint64 contextId = 0;

        static Source project(qint64 projectId, const QString &projectName);
        // One host grant: "/projects/host-access/<id>/audit-logs", titled "Audit Log".
        static Source hostGrant(qint64 accessId, const QString &hostLabel, const QString &remoteUsername);
    };
    static constexpr int kSearchPauseMs = 300;

    ProjectAuditDialog(qint64 projectId, const QString &projectName, Dependencies dependencies,
                       QWidget *parent = nullptr);
    ProjectAuditDialog(Source source, Dependencies dependencies, QWidget *parent = nullptr);

    QCoro::Task<> load();
    const QList<QJsonObject> &entries() const { return _entries; }
    bool loading() const { return _loading; }
    // The last load's failure, as shown; empty after a load that worked.
    const QString &failure() const { return _failure; }

private:
    void render();
    QWidget *entryCard(const QJsonObject &entry) const;

    Source _source;
    Dependencies _d;
    QList<QJsonObject> _entries;
    bool _loading = true;
    QString _failure;
    quint64 _request = 0;
    QLineEdit *_search;
    QComboBox *_eventType;
    QComboBox *_status;
    AuditDialogHeader _header;
    QTimer *_searchPause;
    QVBoxLayout *_list;
    TaskScope _tasks;
};
