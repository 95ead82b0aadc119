#pragma once

#include "core/task_scope.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>

class ApiService;
class MemberAccessPage;
class QVBoxLayout;

// The audit log of one remote desktop grant: the cloud's events for it, read
// once when the dialog opens, in the cloud's order.
class RemoteDesktopAuditDialog : public QDialog {
    Q_OBJECT
public:
    struct Dependencies {
        ApiService &api;
        // Its toasts and failure reports.
        MemberAccessPage &page;
    };

    RemoteDesktopAuditDialog(qint64 grantId, const QJsonObject &grant, Dependencies dependencies,
                             QWidget *parent = nullptr);

    QCoro::Task<> load();
    const QList<QJsonObject> &entries() const { return _entries; }
    bool loading() const { return _loading; }

private:
    void render();

    qint64 _grantId;
    Dependencies _d;
    QList<QJsonObject> _entries;
    bool _loading = true;
    QVBoxLayout *_list;
    TaskScope _tasks;
};
