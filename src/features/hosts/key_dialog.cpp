/*
 * Collects one SSH key's name, key texts and passphrase in a form and saves them as a record whose
 * secrets are encrypted first. save() validates in the same call, marks the dialog as saving and
 * starts saveTask(), which seals the secrets, creates or updates the record and accepts the
 * dialog. generateTask() only fills the form, so a generated key goes through the same checks and
 * sealing as a pasted one. An engaged _key means an edit, which changes the title, the generate
 * button, the sealing call and the request.
 */
#include "features/hosts/key_dialog.h"
#include "core/failure_kind.h"

#include "core/error_sink.h"
#include "core/errors.h"
#include "ssh/ssh_key_generator.h"
#include "inventory/account_lists.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ssh/ssh_key_reader.h"
#include "ui/app_toast.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/text_button.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// Makes an unparented text area showing the given number of lines; the constructor wraps it in a
// FormField. The height is the font's line spacing times the lines, plus 16 pixels for what
// surrounds the text: at a spacing of 15, five lines give 91.
QPlainTextEdit *monospaceArea(int lines)
{
    auto *area = new QPlainTextEdit;
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    area->setFont(mono);
    // Tab leaves the area instead of typing a tab character; the constructor's tab order would
    // stop here without it.
    area->setTabChangesFocus(true);
    area->setFixedHeight(QFontMetrics(mono).lineSpacing() * lines + 16);
    return area;
}

} // namespace

// Members are initialised in the order the header declares them, so each text widget must stay
// declared before the FormField that wraps it.
KeyDialog::KeyDialog(const HostsDependencies &d, std::optional<SshKey> key, QWidget *parent)
    : QDialog(parent),
      _d(d),
      _key(std::move(key)),
      _name(new QLineEdit),
      _privateKey(monospaceArea(5)),
      _publicKey(monospaceArea(2)),
      _passphrase(new QLineEdit),
      _nameField(new FormField(_name)),
      _privateKeyField(new FormField(_privateKey)),
      _publicKeyField(new FormField(_publicKey)),
      _generate(makeTextButton()),
      _save(new QPushButton)
{
    setObjectName(QStringLiteral("keyDialog"));
    const AppLocalizations &t = l10n();
    QVBoxLayout *layout = makeDialogColumn(this, _key ? t.editSshKey() : t.addSshKey(), 460);
    _nameField->setLabel(t.name());
    _name->setPlaceholderText(t.mySshKey());
    layout->addWidget(_nameField);

    const auto pasteAction = [&t](FormField *field, const QString &name) {
        QPushButton *paste = makeTextButton(t.pasteFromClipboard());
        paste->setObjectName(name);
        // Push buttons in a QDialog are auto-default, so without this Enter in a line edit could
        // press a paste button instead of Save.
        paste->setAutoDefault(false);
        field->labelRow()->layout()->addWidget(paste);
        return paste;
    };
    _privateKeyField->setLabel(t.privateKey());
    _privateKey->setPlaceholderText(t.pastePrivateKeyHere());
    // Only a new key gets the generate button: generateTask() replaces both key texts and clears
    // the passphrase, which in an edit would wipe the loaded key from the form.
    if (!_key) {
        _generate->setObjectName(QStringLiteral("generateButton"));
        _generate->setText(t.generateKeyPair());
        _generate->setAutoDefault(false);
        _privateKeyField->labelRow()->layout()->addWidget(_generate);
    } else {
        _generate->hide();
    }
    QPushButton *pastePrivate = pasteAction(_privateKeyField, QStringLiteral("pastePrivateKey"));
    layout->addWidget(_privateKeyField);
    _publicKeyField->setLabel(t.publicKeyOptional());
    _publicKey->setPlaceholderText(t.pastePublicKeyHere());
    QPushButton *pastePublic = pasteAction(_publicKeyField, QStringLiteral("pastePublicKey"));
    layout->addWidget(_publicKeyField);
    auto *passphraseField = new FormField(_passphrase);
    passphraseField->setLabel(t.passphraseOptional());
    _passphrase->setPlaceholderText(t.keyPassphrase());
    addRevealToggle(_passphrase);
    layout->addWidget(passphraseField);

    _save->setObjectName(QStringLiteral("saveButton"));
    layout->addSpacing(4);
    layout->addLayout(makeDialogButtons(this, {_save}));
    // Tab follows the eye: each label row's actions before the text under it.
    const QList<QWidget *> order{_name, _generate, pastePrivate, _privateKey, pastePublic, _publicKey, _passphrase};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // A stored value that is absent shows as an empty text, and saveTask() turns an empty public
    // key or passphrase back into null.
    if (_key) {
        _name->setText(_key->name);
        _privateKey->setPlainText(_key->privateKey.value_or(QString()));
        _publicKey->setPlainText(_key->publicKey.value_or(QString()));
        _passphrase->setText(_key->passphrase.value_or(QString()));
    }
    connect(_save, &QPushButton::clicked, this, &KeyDialog::save);
    connect(pastePrivate, &QPushButton::clicked, this, &KeyDialog::pastePrivateKey);
    connect(pastePublic, &QPushButton::clicked, this, &KeyDialog::pastePublicKey);
    connect(_generate, &QPushButton::clicked, this,
            [this] { _tasks.start(generateTask(), QStringLiteral("keys"), QStringLiteral("keys.generate")); });
    // The save button was made without a text; this call gives it one and enables it.
    setSaving(false);
}

// Keeps the flag and the button in step. The flag is what save() tests, since save() is public and
// can be called without the button.
void KeyDialog::setSaving(bool saving)
{
    _saving = saving;
    _save->setEnabled(!saving);
    _save->setText(saving ? l10n().saving() : l10n().save());
}

// Replaces the whole text with the clipboard's, and does nothing when that is empty. All three
// errors are cleared, since they came from checking the previous key.
void KeyDialog::pastePrivateKey()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    _privateKey->setPlainText(text);
    for (FormField *field : {_nameField, _privateKeyField, _publicKeyField})
        field->setError(std::nullopt);
}

void KeyDialog::pastePublicKey()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // Pasting the public key leaves every shown error as it is.
    const QSignalBlocker quiet(_publicKey);
    _publicKey->setPlainText(text);
}

// Expects the type as the first word and the key data as the second; later words, such as a
// comment, are ignored. A line that begins with options fails, because its first word is no known
// type.
bool KeyDialog::isValidSshPublicKey(const QString &text)
{
    const QStringList words = text.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return false;
    const QString &type = words.at(0);
    if (type != QLatin1String("ssh-rsa") && type != QLatin1String("ssh-ed25519")
        && !type.startsWith(QLatin1String("ecdsa-sha2-")) && !type.startsWith(QLatin1String("sk-"))
        && !type.startsWith(QLatin1String("rsa-sha2-")))
        return false;
    QString data = words.at(1);
    static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9+/_-]+={0,2}$"));
    if (!alphabet.match(data).hasMatch())
        return false;
    // Restores padding that was left off, as strict decoding wants a multiple of four: 6
    // characters get two '='. A length of 5 would get three, which the decoder rejects.
    while (data.size() % 4 != 0)
        data += QLatin1Char('=');
    // One '-' or '_' selects the URL alphabet, so data that mixes these with '+' or '/' fails to
    // decode.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        data.toLatin1(), data.contains(QLatin1Char('-')) || data.contains(QLatin1Char('_'))
                             ? QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors
                             : QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return bool(decoded);
}

// Clears the old errors first, because the result is read back from the fields' errors. Name and
// private key are both checked, so both can show an error at once.
bool KeyDialog::validate()
{
    const AppLocalizations &t = l10n();
    for (FormField *field : {_nameField, _privateKeyField, _publicKeyField})
        field->setError(std::nullopt);
    const QString name = _name->text().trimmed();
    const QString privateKey = _privateKey->toPlainText().trimmed();
    const QString publicKey = _publicKey->toPlainText().trimmed();
    if (name.isEmpty())
        _nameField->setError(t.nameRequired());
    if (privateKey.isEmpty()) {
        _privateKeyField->setError(t.privateKeyRequired());
    } else {
        const QString passphrase = _passphrase->text();
        // An empty passphrase is passed as none, so an encrypted key without one is reported as a
        // wrong or missing passphrase.
        const PrivateKeyCheck check
            = checkPrivateKey(privateKey, passphrase.isEmpty() ? std::nullopt : std::optional<QString>(passphrase));
        if (check == PrivateKeyCheck::WrongPassphrase)
            _privateKeyField->setError(t.wrongOrMissingPassphrase());
        else if (check == PrivateKeyCheck::Unreadable)
            _privateKeyField->setError(t.invalidPrivateKeyFormat());
    }
    // The optional public key is tested only once the other two fields pass, so its error never
    // appears beside theirs.
    if (!_nameField->error() && !_privateKeyField->error() && !publicKey.isEmpty() && !isValidSshPublicKey(publicKey))
        _publicKeyField->setError(t.publicKeyTypeRequired());
    return !_nameField->error() && !_privateKeyField->error() && !_publicKeyField->error();
}

void KeyDialog::save()
{
    if (_saving || !validate())
        return;
    // Set before the task starts, so a second call while the first is running returns above and
    // cannot send the key twice.
    setSaving(true);
    _tasks.start(saveTask(), QStringLiteral("keys"), _key ? QStringLiteral("keys.updateDialog") : QStringLiteral("keys.createDialog"));
}

QCoro::Task<> KeyDialog::saveTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        // Both values are read with no suspension between them, so they come from the same vault
        // state. A locked vault throws into the catch below and is shown like any other failure.
        const std::optional<QString> publicKeyOfVault = _d.vault.state().publicKey();
        const auto keyPair = _d.vault.state().keyPair;
        if (!keyPair || !publicKeyOfVault || publicKeyOfVault->isEmpty())
            throw StateError(FailureKind::UnlockVaultBeforeSavingSshKeys, QStringLiteral("Unlock your vault before saving SSH keys."));
        SodiumCryptoService *crypto = co_await guard(_d.crypto.get());
        const QString passphrase = _passphrase->text();
        // The private key is trimmed but the passphrase is kept as typed, since spaces may be part
        // of it.
        const QJsonObject secrets{
            {QStringLiteral("private_key"), _privateKey->toPlainText().trimmed()},
            {QStringLiteral("passphrase"), passphrase.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(passphrase)}};
        // An edit reuses the record's existing encrypted key, which takes the vault's key pair; a
        // new key, or a record without an encrypted key, is sealed with the vault's public key
        // alone.
        const EncryptedVaultItem sealed = _key && _key->encryptedKey && !_key->encryptedKey->isEmpty()
                                              ? crypto->encryptVaultItemWithExistingKey(secrets, *_key->encryptedKey, *keyPair)
                                              : crypto->encryptVaultItem(secrets, *publicKeyOfVault);
        const QString publicKey = _publicKey->toPlainText().trimmed();
        // Name and public key are sent readable. The plain private_key and passphrase fields are
        // sent as null, and their values travel only inside encrypted_blob.
        QJsonObject body{{QStringLiteral("name"), _name->text().trimmed()},
                         {QStringLiteral("public_key"), publicKey.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(publicKey)},
                         {QStringLiteral("private_key"), QJsonValue::Null},
                         {QStringLiteral("passphrase"), QJsonValue::Null},
                         {QStringLiteral("encrypted_blob"), sealed.encryptedBlob},
                         {QStringLiteral("nonce"), sealed.nonce},
                         {QStringLiteral("encrypted_key"), sealed.encryptedKey}};
        if (_key)
            co_await _d.lists.keys().update(_key->id, std::move(body));
        else
            co_await guard(_d.lists.keys().create(std::move(body)));
        accept();
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("keys"), _key ? QStringLiteral("keys.updateDialog") : QStringLiteral("keys.createDialog"),
                      {{QStringLiteral("key_id"), _key ? QVariant(_key->id) : QVariant()}});
        // A cancelled guard means the dialog is going away, so the task ends before it touches the
        // widgets again.
        if (guard.cancelled())
            co_return;
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
    // After a failure this lets the user try again with the form as it was left.
    setSaving(false);
}

QCoro::Task<> KeyDialog::generateTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    // Off until the run ends, so a second click cannot start another generation that overwrites
    // the first result.
    _generate->setEnabled(false);
    try {
        const QString typed = _name->text().trimmed();
        // The trimmed name becomes the key's comment, so " laptop " gives "laptop"; an empty name
        // falls back to a fixed word and the name field stays empty.
        const QString comment = typed.isEmpty() ? QStringLiteral("tarvex") : typed;
        const GeneratedSshKey generated = co_await guard(generateSshKey(comment));
        _privateKey->setPlainText(generated.privateKey);
        _publicKey->setPlainText(generated.publicKey);
        // The key was generated without a passphrase, so one typed earlier does not belong to it.
        _passphrase->clear();
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("keys"), QStringLiteral("keys.generate"));
        if (guard.cancelled())
            co_return;
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
    _generate->setEnabled(true);
}
