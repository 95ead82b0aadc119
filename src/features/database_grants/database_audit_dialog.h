#pragma once

#include "core/task_scope.h"
#include "features/projects/audit_dialog_header.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>

class ApiService;
class MemberAccessPage;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

// "Database Audit Log": what the member ran on one shared database, searched
// and filtered here (nothing is reloaded for it) and copied as CSV. Refresh loads again.
class DatabaseAuditDialog : public QDialog {
    Q_OBJECT
public:
    struct Dependencies {
        ApiService &api;
        // Its toasts and failure reports.
        MemberAccessPage &page;
    };

    DatabaseAuditDialog(qint64 grantId, const QJsonObject &grant, Dependencies dependencies, QWidget *parent = nullptr);

    QCoro::Task<> load();
    const QList<QJsonObject> &events() const { return _events; }
    QList<QJsonObject> shown() const;
    bool loading() const { return _loading; }

private:
    void render();

    qint64 _grantId;
    Dependencies _d;
    QList<QJsonObject> _events;
    bool _loading = true;
    QLineEdit *_search;
    QComboBox *_status;
    AuditDialogHeader _header;
    QVBoxLayout *_list;
    TaskScope _tasks;
};
