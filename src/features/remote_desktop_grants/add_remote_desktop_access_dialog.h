#pragma once

#include "core/task_scope.h"
#include "features/access_grants/access_permission_draft.h"
#include "features/remote_desktop/remote_desktop_host.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AccessSummaryRow;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// "Add RDP Access" / "Add VNC Access": one of the owner's hosts of the
// protocol, and either a managed account made for the member (user name, role,
// privilege, permissions) or the host's existing saved account, which hands the member the owner's own sign-in.
class AddRemoteDesktopAccessDialog : public QDialog {
    Q_OBJECT
public:
    struct Result {
        qint64 hostId = 0;
        bool createManagedAccount = true;
        QString remoteUsername;
        QString role;
        QString serverPrivilege;
        QJsonObject permissions;
    };

    AddRemoteDesktopAccessDialog(const QString &protocol, QList<RemoteDesktopHost> hosts, const QString &remoteUsername,
                                 std::function<void(const QString &)> refuse, QWidget *parent = nullptr);

    Result result() const;
    QCheckBox *managedBox() const { return _managed; }
    QComboBox *hostBox() const { return _host; }
    QComboBox *privilegeBox() const { return _privilege; }
    QLineEdit *usernameEdit() const { return _username; }
    QPushButton *mainButton() const { return _main; }

    // The owner's own hosts of the protocol the member has no grant for, in list order.
    static QList<RemoteDesktopHost> available(const QList<RemoteDesktopHost> &hosts, const QString &protocol,
                                              const QList<QJsonObject> &grants);
    static QCoro::Task<std::optional<Result>> ask(QWidget *parent, QString protocol, QList<RemoteDesktopHost> hosts,
                                                  QString remoteUsername, std::function<void(const QString &)> refuse);

private:
    void showKind();
    void submit();
    QCoro::Task<> configurePermissions();

    bool _rdp;
    QString _label;
    QList<RemoteDesktopHost> _hosts;
    // Says why the entered values cannot be used (a refused user name).
    std::function<void(const QString &)> _refuse;
    AccessPermissionDraft _draft;
    QLabel *_subtitle;
    QComboBox *_host;
    QCheckBox *_managed;
    QLabel *_managedHint;
    QLabel *_sharesOwnerPassword;
    QWidget *_managedFields;
    QLineEdit *_username;
    QComboBox *_role;
    QComboBox *_privilege;
    AccessSummaryRow *_permissionsRow;
    QPushButton *_main;
    TaskScope _tasks;
};
