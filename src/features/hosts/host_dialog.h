#pragma once

#include "core/task_scope.h"
#include "inventory/host.h"
#include "features/hosts/hosts_dependencies.h"
#include "features/hosts/host_test_service.h"
#include "ui/focus_hold.h"

#include <QDateTime>
#include <QDialog>
#include <optional>

class ColorPaletteRow;
class FormField;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Adds or edits a host. Save works only after a connection test passed for exactly the
// settings on screen (or, for an untouched host, its stored passed test): any change of
// address, login or connection kinds needs a new test, and every Test press connects
// again. Saving seals the login (password, or the chosen key's private part) with the
// vault into the host's own credentials; the cloud never receives a secret in clear.
class HostDialog : public QDialog {
    Q_OBJECT
public:
    HostDialog(const HostsDependencies &d, std::optional<Host> host, std::optional<QString> initialHostname,
               std::optional<int> initialPort, QWidget *parent = nullptr);

    QLineEdit *labelEdit() const { return _label; }
    QLineEdit *hostnameEdit() const { return _hostname; }
    QLineEdit *portEdit() const { return _port; }
    QLineEdit *usernameEdit() const { return _username; }
    QLineEdit *passwordEdit() const { return _password; }
    QComboBox *machineList() const { return _machines; }
    QComboBox *authTypeList() const { return _authType; }
    QComboBox *keyList() const { return _keys; }
    QComboBox *groupList() const { return _groups; }
    QCheckBox *sshSwitch() const { return _ssh; }
    QCheckBox *sftpSwitch() const { return _sftp; }
    QLabel *sshState() const { return _sshState; }
    QLabel *sftpState() const { return _sftpState; }
    QLabel *status() const { return _status; }
    QPushButton *testButton() const { return _test; }
    QPushButton *saveButton() const { return _save; }
    QPushButton *addGroupButton() const { return _addGroup; }
    ColorPaletteRow *colors() const { return _colors; }
    FormField *field(const QString &name) const;
    bool sshTested() const { return _sshTested; }
    bool busy() const { return _testing || _saving; }

    void testConnection();
    void save();

protected:
    bool focusNextPrevChild(bool next) override;

private:
    bool validate();
    void fillLists();
    void fillGroups(std::optional<qint64> choose);
    void render();
    void onIdentityChanged();
    void onSettingsChanged();
    void clearTestDisplay();
    void setMessage(const std::optional<QString> &message);
    bool storedPasswordExists() const;
    std::optional<qint64> chosenKeyId() const;
    QString authType() const;
    int portNumber() const;
    HostTestRequest baseRequest() const;
    QCoro::Task<> testTask();
    QCoro::Task<> saveTask();
    QCoro::Task<HostTestRequest> loginRequest();
    QCoro::Task<> addGroupTask();
    void showMobileBlocked(const QString &device);

    const HostsDependencies _d;
    std::optional<Host> _host;
    QLineEdit *_label;
    QLineEdit *_hostname;
    QLineEdit *_port;
    QLineEdit *_username;
    QLineEdit *_password;
    QComboBox *_machines;
    QComboBox *_authType;
    QComboBox *_keys;
    QComboBox *_groups;
    QPushButton *_addGroup;
    QCheckBox *_ssh;
    QCheckBox *_sftp;
    QLabel *_sshState;
    QLabel *_sftpState;
    ColorPaletteRow *_colors;
    QLabel *_status;
    QPushButton *_test;
    QPushButton *_save;
    FormField *_passwordRow;
    QWidget *_keyRow;
    QHash<QString, FormField *> _fields;
    bool _sshTested = false;
    bool _testing = false;
    bool _saving = false;
    // Moved on by every change of what a test proves; a test that ends after a change
    // marks nothing as tested.
    quint64 _settingsVersion = 0;
    std::optional<HostTestResult> _result;
    std::optional<QString> _shownOs;
    std::optional<QString> _shownVersion;
    std::optional<QDateTime> _testedAt;
    std::optional<QString> _message;
    // While a test or save runs, the pressed button keeps the focus (not the first field).
    FocusHold _focusHold{*this};
    // Last: its tasks see the dialog gone before any other member goes.
    TaskScope _tasks;
};
