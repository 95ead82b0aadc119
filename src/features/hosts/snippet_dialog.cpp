/*
 * Builds the form for adding or editing a snippet and saves it encrypted. save() checks the fields
 * and starts saveTask(), which seals the command and description with the vault keys and then
 * creates or updates the snippet through the account's list. Whether _snippet is set decides
 * between the two, as well as the title and the operation name in reports. _saving blocks a second
 * save until the current one has ended.
 */
#include "features/hosts/snippet_dialog.h"
#include "core/failure_kind.h"

#include "core/error_sink.h"
#include "core/errors.h"
#include "inventory/account_lists.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/themed_check_box.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

SnippetDialog::SnippetDialog(const HostsDependencies &d, std::optional<Snippet> snippet, QWidget *parent)
    : QDialog(parent),
      _d(d),
      _snippet(std::move(snippet)),
      _name(new QLineEdit),
      _command(new QPlainTextEdit),
      _description(new QLineEdit),
      _os(new QComboBox),
      _confirm(new ThemedCheckBox),
      _nameField(new FormField(_name)),
      _commandField(new FormField(_command)),
      _save(new QPushButton)
{
    setObjectName(QStringLiteral("snippetDialog"));
    const AppLocalizations &t = l10n();
    QVBoxLayout *layout = makeDialogColumn(this, _snippet ? t.editSnippet() : t.addSnippet(), 460);
    _nameField->setLabel(t.name());
    _name->setPlaceholderText(t.restartServer());
    layout->addWidget(_nameField);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    _command->setFont(mono);
    // Tab moves on to the next field instead of typing a tab character into the command.
    _command->setTabChangesFocus(true);
    // Room for three lines plus 16 pixels: a line spacing of 17 gives 67.
    _command->setFixedHeight(QFontMetrics(mono).lineSpacing() * 3 + 16);
    _command->setPlaceholderText(t.sudoRestartNginx());
    _commandField->setLabel(t.command());
    layout->addWidget(_commandField);
    auto *descriptionField = new FormField(_description);
    descriptionField->setLabel(t.descriptionOptional());
    _description->setPlaceholderText(t.whatThisSnippetDoes());
    layout->addWidget(descriptionField);
    // Each item carries the plain value as its data beside the translated label, and saveTask()
    // reads the data, so the wording of a label never reaches the request.
    for (const QString &value : {QStringLiteral("all"), QStringLiteral("macos"), QStringLiteral("linux"), QStringLiteral("windows")})
        _os->addItem(snippet_os::label(value), value);
    _os->setPlaceholderText(t.selectOs());
    auto *osField = new FormField(_os);
    osField->setLabel(t.os());
    layout->addWidget(osField);
    _confirm->setObjectName(QStringLiteral("confirmBeforeRun"));
    _confirm->setText(t.confirmBeforeRun());
    layout->addWidget(_confirm);
    auto *confirmHint = new QLabel(t.confirmBeforeRunDescription());
    confirmHint->setForegroundRole(QPalette::PlaceholderText);
    confirmHint->setContentsMargins(28, 0, 0, 0);
    layout->addWidget(confirmHint);
    _save->setObjectName(QStringLiteral("saveButton"));
    layout->addSpacing(4);
    layout->addLayout(makeDialogButtons(this, {_save}));
    if (_snippet) {
        _name->setText(_snippet->name);
        _command->setPlainText(_snippet->command);
        _description->setText(_snippet->description.value_or(QString()));
        _confirm->setChecked(_snippet->confirmBeforeRun);
        // findData() returns -1 for a value that is not in the list; qMax turns that into 0, the
        // "all" item.
        _os->setCurrentIndex(qMax(0, _os->findData(snippet_os::normalize(_snippet->os))));
    }
    connect(_save, &QPushButton::clicked, this, &SnippetDialog::save);
    // Also gives the button its first text, which the constructor has not set until now.
    setSaving(false);
}

void SnippetDialog::setSaving(bool saving)
{
    _saving = saving;
    _save->setEnabled(!saving);
    _save->setText(saving ? l10n().saving() : l10n().save());
}

void SnippetDialog::save()
{
    // save() is public, so the disabled button alone would not stop a second call during a save.
    if (_saving)
        return;
    const bool noName = _name->text().trimmed().isEmpty();
    const bool noCommand = _command->toPlainText().trimmed().isEmpty();
    // Both fields are updated on every attempt, so two errors can show together and a corrected
    // field loses its old one.
    _nameField->setError(noName ? std::optional<QString>(l10n().nameRequired()) : std::nullopt);
    _commandField->setError(noCommand ? std::optional<QString>(l10n().commandRequired()) : std::nullopt);
    if (noName || noCommand)
        return;
    // Must come before the task starts. A QCoro task runs at once up to its first suspension, so a
    // locked vault can fail and reach setSaving(false) inside the next call; setting the flag
    // afterwards would leave the button disabled.
    setSaving(true);
    _tasks.start(saveTask(), QStringLiteral("snippets"),
                 _snippet ? QStringLiteral("snippets.updateDialog") : QStringLiteral("snippets.createDialog"));
}

QCoro::Task<> SnippetDialog::saveTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        const std::optional<QString> publicKey = _d.vault.state().publicKey();
        // The keys are checked before the first await, so a locked vault fails without asking for
        // the crypto service.
        const auto keyPair = _d.vault.state().keyPair;
        if (!keyPair || !publicKey || publicKey->isEmpty())
            throw StateError(FailureKind::UnlockVaultBeforeSavingSnippets, QStringLiteral("Unlock your vault before saving snippets."));
        SodiumCryptoService *crypto = co_await guard(_d.crypto.get());
        const QString description = _description->text().trimmed();
        const QJsonObject secrets{
            {QStringLiteral("command"), _command->toPlainText().trimmed()},
            {QStringLiteral("description"), description.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(description)}};
        // An edited snippet without a stored item key is sealed like a new one, with the public
        // key.
        const bool sameKey = _snippet && _snippet->encryptedSnippetKey && !_snippet->encryptedSnippetKey->isEmpty();
        const EncryptedVaultItem sealed = sameKey ? crypto->encryptVaultItemWithExistingKey(secrets, *_snippet->encryptedSnippetKey, *keyPair)
                                                  : crypto->encryptVaultItem(secrets, *publicKey);
        // The plain command and description go out as null, since their content travels only
        // inside encrypted_blob. The name, the confirm flag and the operating system are sent
        // readable.
        QJsonObject body{{QStringLiteral("name"), _name->text().trimmed()},
                         {QStringLiteral("command"), QJsonValue::Null},
                         {QStringLiteral("description"), QJsonValue::Null},
                         {QStringLiteral("encrypted_blob"), sealed.encryptedBlob},
                         {QStringLiteral("nonce"), sealed.nonce},
                         {QStringLiteral("encrypted_snippet_key"), sealed.encryptedKey},
                         {QStringLiteral("confirm_before_run"), _confirm->isChecked()},
                         {QStringLiteral("os"), snippet_os::normalize(_os->currentData().toString())}};
        if (_snippet)
            co_await _d.lists.snippets().update(_snippet->id, std::move(body));
        else
            co_await guard(_d.lists.snippets().create(std::move(body)));
        accept();
    } catch (const std::exception &failure) {
        // Reporting comes before the cancellation check, so a failure that arrives after
        // cancelling is still recorded, but without a toast or any change to the form.
        reportFailure(failure, QStringLiteral("snippets"),
                      _snippet ? QStringLiteral("snippets.updateDialog") : QStringLiteral("snippets.createDialog"),
                      {{QStringLiteral("snippet_id"), _snippet ? QVariant(_snippet->id) : QVariant()}});
        if (guard.cancelled())
            co_return;
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
    // Reached after accept() too. Qt deletes a delete-on-close dialog later from the event loop,
    // so the button still exists here.
    setSaving(false);
}
