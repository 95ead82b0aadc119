#pragma once

#include "core/task_scope.h"
#include "features/database_services/runtime/database_connection_test_service.h"
#include "features/database_workspace/database_workspace_dependencies.h"
#include "features/database_workspace/panel/database_profile_form.h"
#include "features/database_services/profiles/database_profile.h"
#include "ui/focus_hold.h"

#include <QDialog>
#include <QMap>
#include <optional>

class FormField;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// "Add Database" / "Edit Database": one saved connection. Test connects to exactly what
// is on screen and stores nothing; Save hands the profile to the profile store, which
// seals it with the vault before it goes to the cloud. Only the fields on screen are
// checked, each showing its first failed rule under it until it is edited.
class DatabaseProfileDialog : public QDialog {
    Q_OBJECT
public:
    DatabaseProfileDialog(DatabaseWorkspaceDependencies d, std::optional<DatabaseProfile> profile,
                          QWidget *parent = nullptr);

    void changeEngine(DatabaseEngine engine);
    void testConnection();
    void save();
    // The profile the fields describe.
    DatabaseProfile buildProfile() const;
    // The profile the store accepted, after a successful save.
    const std::optional<DatabaseProfile> &savedProfile() const { return _saved; }

    DatabaseEngine engine() const { return _engine; }
    QComboBox *engineBox() const { return _engineBox; }
    QLineEdit *nameEdit() const { return _name; }
    QLineEdit *hostEdit() const { return _host; }
    QLineEdit *portEdit() const { return _port; }
    QLineEdit *fileEdit() const { return _file; }
    QLineEdit *usernameEdit() const { return _username; }
    QLineEdit *passwordEdit() const { return _password; }
    QPlainTextEdit *initQueriesEdit() const { return _initQueries; }
    QCheckBox *sshSwitch() const { return _ssh; }
    QLineEdit *sshHostEdit() const { return _sshHost; }
    QLineEdit *sshPortEdit() const { return _sshPort; }
    QLineEdit *sshUsernameEdit() const { return _sshUsername; }
    QComboBox *sshAuthBox() const { return _sshAuth; }
    QLineEdit *sshPasswordEdit() const { return _sshPassword; }
    QLineEdit *keyPathEdit() const { return _keyPath; }
    QLineEdit *passphraseEdit() const { return _passphrase; }
    QComboBox *groupBox() const { return _groups; }
    QPushButton *newGroupButton() const { return _newGroup; }
    QPushButton *testButton() const { return _test; }
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *saveButton() const { return _save; }
    QLabel *testResultLabel() const { return _result; }
    // The field around an editor of this dialog (a line edit, combo box or text edit).
    FormField *fieldOf(QWidget *editor) const;
    // The editor of a connection parameter: a QLineEdit, or a QComboBox for choices.
    QWidget *parameterEditor(const QString &key) const;
    QStringList parameterKeys() const { return _parameterOrder; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    QWidget *buildBody();
    FormField *addField(QWidget *editor, database_profile_form::FieldRule rule);
    void resetParameters(const QMap<QString, QString> &overrides);
    void fillGroups();
    void render();
    bool validate();
    QString parameterValue(const QString &key) const;
    void pickFile(QLineEdit *target);
    QCoro::Task<> testTask(DatabaseProfile profile);
    QCoro::Task<> saveTask(DatabaseProfile profile);
    QCoro::Task<> newGroupTask();

    DatabaseWorkspaceDependencies _d;
    std::optional<DatabaseProfile> _editing;
    DatabaseEngine _engine = DatabaseEngine::mysql;
    std::optional<qint64> _groupId;
    bool _testing = false;
    bool _saving = false;
    std::optional<DatabaseConnectionTestResult> _testResult;
    std::optional<DatabaseProfile> _saved;
    QComboBox *_engineBox;
    QLineEdit *_name;
    QLineEdit *_host;
    QLineEdit *_port;
    QLineEdit *_file;
    QLineEdit *_username;
    QLineEdit *_password;
    QPlainTextEdit *_initQueries;
    QCheckBox *_ssh;
    QLineEdit *_sshHost;
    QLineEdit *_sshPort;
    QLineEdit *_sshUsername;
    QComboBox *_sshAuth;
    QLineEdit *_sshPassword;
    QLineEdit *_keyPath;
    QLineEdit *_passphrase;
    QComboBox *_groups;
    QPushButton *_newGroup;
    QPushButton *_test;
    QPushButton *_save;
    QPushButton *_cancel;
    QToolButton *_close = nullptr;
    QLabel *_resultIcon;
    QLabel *_result;
    QWidget *_addressRow;
    QWidget *_credentialsRow;
    QWidget *_fileRow;
    QWidget *_sshBox;
    QWidget *_passwordAuthBox;
    QWidget *_keyAuthBox;
    QLabel *_parametersTitle;
    QWidget *_parameters = nullptr;
    QVBoxLayout *_parametersColumn;
    QMap<QWidget *, FormField *> _fields;
    // The checks of the text fields, by editor.
    QMap<QWidget *, database_profile_form::FieldRule> _rules;
    QStringList _parameterOrder;
    QMap<QString, QWidget *> _parameterEditors;
    // Choice parameters whose stored value is none of the choices keep it until one is picked.
    QMap<QString, QString> _parameterValues;
    // Test and Save disable their buttons while they run: the keyboard stays where it was.
    FocusHold _focusHold{*this};
    TaskScope _tasks;
};
