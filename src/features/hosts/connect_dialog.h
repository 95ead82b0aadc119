#pragma once

#include "core/task_scope.h"
#include "features/hosts/host_open_request.h"
#include "features/hosts/hosts_dependencies.h"

#include <QDialog>

class FormField;
class QCheckBox;
class QLineEdit;
class QPushButton;

// Asks for the login of a host that has none stored, then asks for the host to be
// opened in the workspace with it. "Save credentials" first seals the login into the
// host record (user name, auth type and login mirrored into its SSH connection). A
// locked vault or a failure while sealing or saving shows its error and leaves the
// dialog editable; nothing is opened then.
class ConnectDialog : public QDialog {
    Q_OBJECT
public:
    ConnectDialog(const HostsDependencies &d, Host host, qint64 workspaceId, QWidget *parent = nullptr);

    QLineEdit *usernameEdit() const { return _username; }
    QLineEdit *passwordEdit() const { return _password; }
    QCheckBox *saveBox() const { return _saveCredentials; }
    QPushButton *connectButton() const { return _connect; }
    FormField *usernameField() const { return _usernameField; }
    FormField *passwordField() const { return _passwordField; }
    bool busy() const { return _busy; }

    void connectHost();

signals:
    void hostOpenRequested(const HostOpenRequest &request);

private:
    QCoro::Task<> connectTask(QString username, QString password, bool save);
    void setBusy(bool busy);

    const HostsDependencies _d;
    Host _host;
    qint64 _workspaceId;
    QLineEdit *_username;
    QLineEdit *_password;
    FormField *_usernameField;
    FormField *_passwordField;
    QCheckBox *_saveCredentials;
    QPushButton *_connect;
    bool _busy = false;
    TaskScope _tasks;
};
