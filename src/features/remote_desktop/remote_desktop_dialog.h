#pragma once

#include "core/task_scope.h"
#include "features/remote_desktop/remote_desktop_dependencies.h"
#include "features/remote_desktop/remote_desktop_test_result.h"
#include "features/remote_desktop/remote_desktop_host.h"

#include <QDialog>
#include <optional>

class ColorPaletteRow;
class FormField;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class RemoteDesktopTestStatus;

// "Add RDP" / "Edit VNC": the settings and sign-in of one remote desktop host. Test runs
// the connection tests on exactly what is on screen; Save is enabled only after every
// check of a test of the current settings passed, and seals the sign-in with the vault.
// Any change of host, port, user name, domain, a password, security or the certificate
// box (even a moved cursor) needs a new test.
class RemoteDesktopDialog : public QDialog {
    Q_OBJECT
public:
    RemoteDesktopDialog(RemoteDesktopDependencies d, QString protocol, std::optional<RemoteDesktopHost> host,
                        QWidget *parent = nullptr);

    void test();
    void save();
    // The eight settings a passing test is bound to, NUL-separated; no password.
    QString currentTestParameters() const;
    bool hasCurrentSuccessfulTest() const;

    QLineEdit *nameEdit() const { return _name; }
    QLineEdit *hostEdit() const { return _host; }
    QLineEdit *portEdit() const { return _port; }
    QLineEdit *usernameEdit() const { return _username; }
    QLineEdit *passwordEdit() const { return _password; }
    QLineEdit *sshPasswordEdit() const { return _sshPassword; }
    QLineEdit *domainEdit() const { return _domain; }
    QComboBox *securityBox() const { return _security; }
    QComboBox *machineBox() const { return _machines; }
    QComboBox *groupBox() const { return _groups; }
    QCheckBox *ignoreCertificateBox() const { return _ignoreCertificate; }
    FormField *nameField() const { return _nameField; }
    FormField *hostField() const { return _hostField; }
    FormField *usernameField() const { return _usernameField; }
    FormField *sshPasswordField() const { return _sshPasswordField; }
    FormField *passwordField() const { return _passwordField; }
    FormField *portField() const { return _portField; }
    RemoteDesktopTestStatus *testStatus() const { return _status; }
    QPushButton *testButton() const { return _test; }
    QPushButton *saveButton() const { return _save; }

private:
    bool isRdp() const { return _protocol.toLower() == QLatin1String("rdp"); }
    QString protocolLabel() const { return isRdp() ? QStringLiteral("RDP") : QStringLiteral("VNC"); }
    bool needsSeparateSshPassword() const;
    bool validate();
    void clearTestState();
    void markConnectionChanged();
    void markCredentialChanged();
    void fillGroups(std::optional<qint64> chosen);
    void fillMachines();
    void render();
    QCoro::Task<> testTask(QString snapshot);
    QCoro::Task<> saveTask();
    QCoro::Task<> addGroupTask();

    RemoteDesktopDependencies _d;
    QString _protocol;
    std::optional<RemoteDesktopHost> _editing;
    QString _securityValue;
    bool _testing = false;
    // Test had the focus when it started: disabled while it runs, it lost it to the first field.
    bool _focusAfterTest = false;
    bool _saving = false;
    int _credentialRevision = 0;
    std::optional<RemoteDesktopTestResult> _result;
    std::optional<QString> _message;
    std::optional<QString> _testedParameters;
    QLineEdit *_name;
    QLineEdit *_host;
    QLineEdit *_port;
    QLineEdit *_username;
    QLineEdit *_password;
    QLineEdit *_sshPassword;
    QLineEdit *_domain;
    FormField *_nameField;
    FormField *_hostField;
    FormField *_portField;
    FormField *_usernameField;
    FormField *_passwordField;
    FormField *_sshPasswordField;
    QComboBox *_machines;
    QComboBox *_security;
    QCheckBox *_ignoreCertificate = nullptr;
    QComboBox *_groups;
    ColorPaletteRow *_colors;
    RemoteDesktopTestStatus *_status;
    QPushButton *_test;
    QPushButton *_save;
    TaskScope _tasks;
};
