#pragma once

#include "core/task_scope.h"
#include "inventory/ssh_key.h"
#include "features/hosts/hosts_dependencies.h"

#include <QDialog>
#include <optional>

class FormField;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Adds an SSH key (pasted, or generated with ssh-keygen) or edits one opened for this
// dialog. The private key must read (with the passphrase when it has one); the private
// key and passphrase are sealed with the vault before anything is sent.
class KeyDialog : public QDialog {
    Q_OBJECT
public:
    KeyDialog(const HostsDependencies &d, std::optional<SshKey> key, QWidget *parent = nullptr);

    QLineEdit *nameEdit() const { return _name; }
    QPlainTextEdit *privateKeyEdit() const { return _privateKey; }
    QPlainTextEdit *publicKeyEdit() const { return _publicKey; }
    QLineEdit *passphraseEdit() const { return _passphrase; }
    FormField *nameField() const { return _nameField; }
    FormField *privateKeyField() const { return _privateKeyField; }
    FormField *publicKeyField() const { return _publicKeyField; }
    QPushButton *saveButton() const { return _save; }
    QPushButton *generateButton() const { return _generate; }

    // The public key line test: a known key type and Base64 key data.
    static bool isValidSshPublicKey(const QString &text);

    void pastePrivateKey();
    void pastePublicKey();
    void save();

private:
    bool validate();
    QCoro::Task<> saveTask();
    QCoro::Task<> generateTask();
    void setSaving(bool saving);

    const HostsDependencies _d;
    std::optional<SshKey> _key;
    QLineEdit *_name;
    QPlainTextEdit *_privateKey;
    QPlainTextEdit *_publicKey;
    QLineEdit *_passphrase;
    FormField *_nameField;
    FormField *_privateKeyField;
    FormField *_publicKeyField;
    QPushButton *_generate;
    QPushButton *_save;
    bool _saving = false;
    TaskScope _tasks;
};
