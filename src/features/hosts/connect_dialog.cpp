/*
 * Builds the login form for one host and turns the input into a request to open a terminal. A
 * click leads to connectHost, which checks the fields, marks the dialog busy and starts
 * connectTask. The task stores the login if asked, then emits the request and closes the dialog.
 * An exit that leaves the dialog open for another try has to clear the busy state, or the button
 * stays disabled.
 */
#include "features/hosts/connect_dialog.h"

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

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ConnectDialog::ConnectDialog(const HostsDependencies &d, Host host, qint64 workspaceId, QWidget *parent)
    : QDialog(parent),
      _d(d),
      _host(std::move(host)),
      _workspaceId(workspaceId),
      _username(new QLineEdit),
      _password(new QLineEdit),
      _usernameField(new FormField(_username)),
      _passwordField(new FormField(_password)),
      _saveCredentials(new ThemedCheckBox),
      _connect(new QPushButton)
{
    setObjectName(QStringLiteral("connectDialog"));
    const AppLocalizations &t = l10n();
    QVBoxLayout *layout = makeDialogColumn(this, t.connectToHost(_host.label), 420);
    // Set to plain text below, because a QLabel otherwise guesses the format and could render tags
    // in a host name. Host "db1" with port 22 reads "db1:22".
    auto *where = new QLabel(_host.hostname + QLatin1Char(':') + QString::number(_host.port));
    where->setTextFormat(Qt::PlainText);
    where->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(where);
    _usernameField->setLabel(t.username());
    // Only a hint: an empty field does not fall back to "root" but fails the check in connectHost.
    _username->setPlaceholderText(QStringLiteral("root"));
    _username->setText(_host.username);
    layout->addWidget(_usernameField);
    _passwordField->setLabel(t.password());
    _password->setPlaceholderText(t.enterPassword());
    addRevealToggle(_password);
    layout->addWidget(_passwordField);
    _saveCredentials->setObjectName(QStringLiteral("saveCredentials"));
    _saveCredentials->setText(t.saveCredentials());
    layout->addWidget(_saveCredentials);
    _connect->setObjectName(QStringLiteral("connectButton"));
    layout->addLayout(makeDialogButtons(this, {_connect}));
    connect(_connect, &QPushButton::clicked, this, &ConnectDialog::connectHost);
    // Also gives the button its first text.
    setBusy(false);
}

void ConnectDialog::setBusy(bool busy)
{
    // connectHost tests this flag itself, since it is public and a disabled button does not stop a
    // direct call.
    _busy = busy;
    _connect->setEnabled(!busy);
    _connect->setText(busy ? l10n().connecting() : l10n().connect());
}

void ConnectDialog::connectHost()
{
    // Enter while busy does nothing: one connection at a time.
    if (_busy)
        return;
    // " root " becomes "root", but the password is taken as typed, because spaces can be part of
    // it.
    const QString username = _username->text().trimmed();
    const QString password = _password->text();
    // Both fields are judged before the return, so two empty fields show two errors at once, and a
    // filled one gets nullopt in place of an earlier message.
    _usernameField->setError(username.isEmpty() ? std::optional<QString>(l10n().usernameRequired()) : std::nullopt);
    _passwordField->setError(password.isEmpty() ? std::optional<QString>(l10n().passwordRequired()) : std::nullopt);
    if (username.isEmpty() || password.isEmpty())
        return;
    setBusy(true);
    // The login and the box are read now and passed by value, so edits made while the task runs do
    // not affect it.
    _tasks.start(connectTask(username, password, _saveCredentials->isChecked()), QStringLiteral("hosts"),
                 QStringLiteral("hosts.connectDialog"));
}

QCoro::Task<> ConnectDialog::connectTask(QString username, QString password, bool save)
{
    const TaskScope::Guard guard = _tasks.guard();
    if (save) {
        // Sealing takes only the public key, yet the vault must be unlocked too. A missing or
        // empty key ends the same way, before anything is sent.
        const std::optional<QString> publicKey = _d.vault.state().publicKey();
        if (!_d.vault.state().isUnlocked() || !publicKey || publicKey->isEmpty()) {
            AppToast::error(this, _d.settings.state(), l10n().unlockVaultBeforeSavingCredentials());
            setBusy(false);
            co_return;
        }
        try {
            SodiumCryptoService *crypto = co_await guard(_d.crypto.get());
            const QJsonObject secrets{{QStringLiteral("password"), password},
                                      {QStringLiteral("privateKey"), QJsonValue::Null},
                                      {QStringLiteral("passphrase"), QJsonValue::Null}};
            const EncryptedHostCredentials sealed = crypto->encryptHostCredentials(secrets, *publicKey);
            // Starts from the whole host record, so the update carries the other fields along and
            // only the login keys are replaced.
            QJsonObject body = _host.toJson();
            // The null key_id keeps a host that used a stored key from still pointing at it beside
            // the auth type "password".
            const QJsonObject login{{QStringLiteral("username"), username},
                                    {QStringLiteral("auth_type"), QStringLiteral("password")},
                                    {QStringLiteral("key_id"), QJsonValue::Null},
                                    {QStringLiteral("encrypted_blob"), sealed.encryptedBlob},
                                    {QStringLiteral("nonce"), sealed.nonce},
                                    {QStringLiteral("encrypted_host_key"), sealed.encryptedHostKey}};
            // The SSH connection carries the login too; other readers take it from there.
            QJsonObject connections = body.value(QStringLiteral("connections")).toObject();
            // A record without connections or an SSH entry yields empty objects, and the loop then
            // fills a new entry with just the login.
            QJsonObject ssh = connections.value(QStringLiteral("ssh")).toObject();
            for (auto it = login.begin(); it != login.end(); ++it) {
                body.insert(it.key(), it.value());
                ssh.insert(it.key(), it.value());
            }
            // toObject() returned copies, so the changed entry must go back into connections and
            // that into the body; otherwise the update would send the old SSH login.
            connections.insert(QStringLiteral("ssh"), ssh);
            body.insert(QStringLiteral("connections"), connections);
            co_await guard(_d.lists.hosts().update(_host.id, std::move(body)));
        } catch (const std::exception &failure) {
            reportFailure(failure, QStringLiteral("hosts"), QStringLiteral("hosts.connectDialog.saveCredentials"),
                          {{QStringLiteral("host_id"), _host.id}});
            // The failure is reported even after a cancel; only the steps that touch the dialog
            // are skipped.
            if (guard.cancelled())
                co_return;
            AppToast::error(this, _d.settings.state(), failureText(failure));
            setBusy(false);
            co_return;
        }
    }
    // The typed login goes into a copy and _host stays as it was given. The password travels in
    // the credentials alone, not in the host.
    Host working = _host;
    working.username = username;
    working.authType = QStringLiteral("password");
    SshCredentials credentials;
    credentials.host = _host.hostname;
    credentials.port = _host.port;
    credentials.username = username;
    credentials.password = password;
    // Emitted before accept(), so a directly connected receiver has the request before the dialog
    // reports that it finished.
    emit hostOpenRequested({working, _workspaceId, HostOpenKind::Terminal, credentials});
    _d.sidebarView.set(views::kWorkspaces);
    accept();
}
