/*
 * Edits one port forwarding rule, new or existing, and saves it with its target sealed by the
 * vault. The constructor fills the inputs, and the chosen kind decides which of them are shown.
 * Saving checks the entries first and then starts a task that may ask about the bind address,
 * seals, builds the row and sends it. On success the dialog keeps the row with the restart choice
 * as its result and closes; on a failure or a refusal it stays open with the entries intact. A
 * saving flag lets one such task run at a time.
 */
#include "features/forwarding/port_forward_dialog.h"
#include "core/failure_kind.h"

#include "core/error_sink.h"
#include "core/errors.h"
#include "features/forwarding/forwarding_lists.h"
#include "inventory/account_lists.h"
#include "inventory/host.h"
#include "inventory/hosts_notifier.h"
#include "features/forwarding/port_forwarding_notifier.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace prule = port_forward_rule;

namespace {

QString textOf(const std::optional<QJsonObject> &rule, const char *key)
{
    if (!rule)
        return {};
    const QJsonValue value = rule->value(QLatin1String(key));
    if (value.isDouble())
        return QString::number(static_cast<qint64>(value.toDouble()));
    return value.isString() ? value.toString() : QString();
}

// The checks mark a field without an error by empty text, while the form fields expect no value at
// all.
std::optional<QString> orNone(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

PortForwardDialog::PortForwardDialog(const ForwardingDependencies &d, std::optional<QJsonObject> rule, bool wasRunning,
                                     QWidget *parent)
    : QDialog(parent),
      _d(d),
      _rule(std::move(rule)),
      _label(new QLineEdit),
      _kindBox(new QComboBox),
      _host(new QComboBox),
      _localPort(new QLineEdit),
      _remoteHost(new QLineEdit),
      _remotePort(new QLineEdit),
      _bindAddress(new QLineEdit),
      _labelField(new FormField(_label)),
      _hostField(new FormField(_host)),
      _localPortField(new FormField(_localPort)),
      _remoteHostField(new FormField(_remoteHost)),
      _remotePortField(new FormField(_remotePort)),
      _bindAddressField(new FormField(_bindAddress)),
      _formError(new QLabel),
      _save(new QPushButton)
{
    setObjectName(QStringLiteral("portForwardDialog"));
    const AppLocalizations &t = l10n();
    QVBoxLayout *layout = makeDialogColumn(this, _rule ? t.editPortForward() : t.addPortForward(), 460);
    // A click outside does not close it; in a narrow window it takes the whole window.
    if (parent && parent->window()->width() < 500)
        setFixedWidth(parent->window()->width());

    _labelField->setLabel(t.label());
    _label->setObjectName(QStringLiteral("labelInput"));
    _label->setPlaceholderText(t.devServerTunnel());
    layout->addWidget(_labelField);

    _kindBox->setObjectName(QStringLiteral("kindInput"));
    // The shown names are translated, so the fixed words travel as item data; setKind and the
    // lookup of a rule's kind use those.
    _kindBox->addItem(t.localForward(), QStringLiteral("local"));
    _kindBox->addItem(t.remoteForward(), QStringLiteral("remote"));
    _kindBox->addItem(t.dynamicSocks(), QStringLiteral("dynamic"));
    auto *kindField = new FormField(_kindBox);
    kindField->setLabel(t.type());
    layout->addWidget(kindField);

    _formError->setObjectName(QStringLiteral("formError"));
    _formError->setTextFormat(Qt::PlainText);
    _formError->setWordWrap(true);
    _formError->setStyleSheet(QStringLiteral("color: #EF4444; font-size: 12px;"));
    _formError->hide();
    layout->addWidget(_formError);

    _host->setObjectName(QStringLiteral("hostInput"));
    // Entry 0 has no host id. form() relies on it staying first, as it takes only a later entry
    // for a choice.
    _host->addItem(t.selectHost());
    for (const Host &host : _d.lists.hosts().state())
        _host->addItem(host.label + QStringLiteral(" (") + host.hostname + QLatin1Char(')'), host.id);
    _hostField->setLabel(t.host());
    layout->addWidget(_hostField);

    const auto numeric = [](QLineEdit *edit, const char *name) {
        edit->setObjectName(QLatin1String(name));
        // A hint for on-screen keyboards; it does not stop other characters from being typed or
        // pasted.
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
    };
    numeric(_localPort, "localPortInput");
    numeric(_remotePort, "remotePortInput");
    layout->addWidget(_localPortField);
    _remoteHost->setObjectName(QStringLiteral("remoteHostInput"));
    _remoteHost->setPlaceholderText(QStringLiteral("localhost"));
    _remoteHostField->setLabel(t.remoteHost());
    layout->addWidget(_remoteHostField);
    _remotePortField->setLabel(t.remotePort());
    layout->addWidget(_remotePortField);
    _bindAddress->setObjectName(QStringLiteral("bindAddressInput"));
    // Loopback unless the user means otherwise: never suggest every interface.
    _bindAddress->setPlaceholderText(QStringLiteral("127.0.0.1"));
    _bindAddressField->setLabel(t.bindAddress());
    layout->addWidget(_bindAddressField);

    QList<QPushButton *> buttons;
    // Restarting makes sense only for a saved rule that was running. In other cases the button is
    // not made, which is why setSaving tests for it.
    if (_rule && wasRunning) {
        _saveRestart = makeOutlinedButton();
        _saveRestart->setObjectName(QStringLiteral("saveRestartButton"));
        buttons.append(_saveRestart);
        connect(_saveRestart, &QPushButton::clicked, this, [this] { save(true); });
    }
    _save->setObjectName(QStringLiteral("saveButton"));
    buttons.append(_save);
    connect(_save, &QPushButton::clicked, this, [this] { save(false); });
    layout->addSpacing(4);
    layout->addLayout(makeDialogButtons(this, buttons));

    // Filled before the change handlers are connected, so loading a rule does not trigger them.
    if (_rule) {
        _label->setText(textOf(_rule, "label"));
        _localPort->setText(textOf(_rule, "local_port"));
        _remoteHost->setText(textOf(_rule, "remote_host"));
        _remotePort->setText(textOf(_rule, "remote_port"));
        _bindAddress->setText(textOf(_rule, "bind_address"));
        const QJsonValue hostId = _rule->value(QStringLiteral("host_id"));
        // findData gives -1 for a host that is no longer listed, and qMax turns that into 0, the
        // "select host" entry, so the user has to choose again.
        _host->setCurrentIndex(qMax(0, _host->findData(static_cast<qint64>(hostId.toDouble()))));
    }
    const QString kind = _rule ? prule::kindOf(*_rule) : QStringLiteral("local");
    _kindBox->setCurrentIndex(qMax(0, _kindBox->findData(kind)));
    // Called directly because the box is not connected yet, and choosing the entry that is already
    // current would send no signal anyway.
    setKind(kind);
    // A message about a field that depends on the kind may no longer apply after a switch, so
    // these three and the form's line are reset. Errors on the label, host and local port stay
    // until the next save.
    connect(_kindBox, &QComboBox::currentIndexChanged, this, [this] {
        setKind(_kindBox->currentData().toString());
        _formError->hide();
        for (FormField *field : {_remoteHostField, _remotePortField, _bindAddressField})
            field->setError(std::nullopt);
    });
    connect(_host, &QComboBox::currentIndexChanged, this, [this] {
        _hostField->setError(std::nullopt);
        _formError->hide();
    });
    // Also gives the save buttons their first text, which is set nowhere else.
    setSaving(false);
}

void PortForwardDialog::setKind(const QString &kind)
{
    _kind = kind;
    const AppLocalizations &t = l10n();
    // A dynamic rule has no fixed target, so its local port is labelled as the SOCKS port and is
    // the one address field left on show.
    const bool dynamic = kind == QLatin1String("dynamic");
    _localPortField->setLabel(dynamic ? t.socksPort() : t.localPort());
    _localPort->setPlaceholderText(dynamic ? QStringLiteral("1080") : QStringLiteral("8080"));
    _remotePort->setPlaceholderText(kind == QLatin1String("remote") ? QStringLiteral("8080") : QStringLiteral("3000"));
    // Hidden fields keep their text.
    _remoteHostField->setVisible(kind == QLatin1String("local"));
    // Local rules show the remote host and port, remote rules the remote port and bind address,
    // and dynamic rules none of the three.
    _remotePortField->setVisible(kind == QLatin1String("local") || kind == QLatin1String("remote"));
    _bindAddressField->setVisible(kind == QLatin1String("remote"));
}

bool PortForwardDialog::event(QEvent *event)
{
    // The base class goes first and its answer is returned; the resize comes on top and does not
    // count as handling the event.
    const bool handled = QDialog::event(event);
    // Fields and error lines that come and go change the content's height; a window only
    // grows by itself, so it follows the content down too (its rows never spread apart).
    if (event->type() == QEvent::LayoutRequest)
        adjustSize();
    return handled;
}

// Copies the inputs as typed, including hidden ones, which may still hold text from another kind.
// The kind goes along so that the rule functions can tell which entries matter.
prule::Form PortForwardDialog::form() const
{
    prule::Form form;
    form.kind = _kind;
    // With entry 0 chosen the id stays unset, which differs from a host whose id is 0.
    if (_host->currentIndex() > 0)
        form.hostId = _host->currentData().toLongLong();
    form.label = _label->text();
    form.localPort = _localPort->text();
    form.remoteHost = _remoteHost->text();
    form.remotePort = _remotePort->text();
    form.bindAddress = _bindAddress->text();
    return form;
}

// Sets every field on each call, with or without an error, so messages from an earlier try vanish
// once their field is right.
void PortForwardDialog::showErrors(const prule::FormErrors &errors)
{
    _labelField->setError(orNone(errors.label));
    _hostField->setError(orNone(errors.host));
    _localPortField->setError(orNone(errors.localPort));
    _remoteHostField->setError(orNone(errors.remoteHost));
    _remotePortField->setError(orNone(errors.remotePort));
    _bindAddressField->setError(orNone(errors.bindAddress));
    _formError->setText(errors.form);
    _formError->setVisible(!errors.form.isEmpty());
}

// Keeps the flag and both buttons in step; call it instead of setting the flag alone, or the
// buttons stay disabled after a failed save.
void PortForwardDialog::setSaving(bool saving)
{
    _saving = saving;
    const AppLocalizations &t = l10n();
    _save->setEnabled(!saving);
    _save->setText(saving ? t.saving() : t.save());
    if (_saveRestart) {
        _saveRestart->setEnabled(!saving);
        _saveRestart->setText(saving ? t.saving() : plainLabel(l10n().saveAndRestart()));
    }
}

void PortForwardDialog::save(bool restart)
{
    // Covers a second request that arrives while a save is under way, whichever button it comes
    // from.
    if (_saving)
        return;
    // Checked against the hosts as they are now, which may differ from those listed when the
    // dialog opened.
    const prule::FormErrors errors = prule::validate(form(), _d.lists.hosts().state());
    showErrors(errors);
    if (errors.any())
        return;
    // Set before the task starts. A task that failed at once would reset it, and setting it
    // afterwards would leave the dialog stuck in saving.
    setSaving(true);
    _tasks.start(saveTask(restart), QStringLiteral("port_forwarding"),
                 _rule ? QStringLiteral("portForwarding.updateDialog") : QStringLiteral("portForwarding.createDialog"));
}

QCoro::Task<> PortForwardDialog::saveTask(bool restart)
{
    const TaskScope::Guard guard = _tasks.guard();
    // Read once, before the first wait. The inputs stay editable during a save, so reading them
    // again later could mix two versions of the rule.
    const prule::Form entries = form();
    // No id means a new rule; with one, the save goes to the existing rule.
    const std::optional<qint64> id = _rule ? std::optional<qint64>(_rule->value(QStringLiteral("id")).toInteger()) : std::nullopt;
    try {
        if (prule::needsBindConfirmation(entries)) {
            // A listener on the server that other machines can reach: asked, never assumed.
            const bool open = co_await guard(askConfirm(this, l10n().confirmOpenBindAddress(prule::bindAddressOf(entries))));
            if (!open) {
                // A refusal is no failure: nothing is reported, and the form is ready to be
                // changed and saved again.
                setSaving(false);
                co_return;
            }
        }
        // Tested after the question, since the vault may have been locked while it was open.
        if (!_d.vault.unlocked())
            throw StateError(FailureKind::UnlockVaultBeforeSavingPortForwards, QStringLiteral("Unlock your vault before saving port forwarding rules."));
        const std::optional<EncryptedVaultItem> sealed = co_await guard(_d.vault.sealItem(prule::sealedTarget(entries)));
        // Sealing can also end without a result; that gets the same failure as a locked vault, so
        // no row is sent without its sealed part.
        if (!sealed)
            throw StateError(FailureKind::UnlockVaultBeforeSavingPortForwards, QStringLiteral("Unlock your vault before saving port forwarding rules."));
        // Built after sealing because the row carries the blob, the nonce and the encrypted key
        // that sealing returned.
        const QJsonObject body = prule::rowBody(entries, sealed->encryptedBlob, sealed->nonce, sealed->encryptedKey);
        co_await guard(_d.own.portForwarding().save(id, body));
        QJsonObject result = body;
        // Added to a copy once the save is through, so the flag is for the dialog's opener and not
        // part of the row sent.
        result.insert(QStringLiteral("restart"), restart);
        // Must be set before accept(), whose signals may lead a listener to read the result at
        // once.
        _result = result;
        accept();
        // Skips the reset at the end, so the buttons stay disabled while the dialog closes.
        co_return;
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("port_forwarding"),
                      _rule ? QStringLiteral("portForwarding.updateDialog") : QStringLiteral("portForwarding.createDialog"),
                      {{QStringLiteral("rule_id"), id ? QVariant(*id) : QVariant()}});
        // A cancelled task leaves here, before it shows a message or touches the buttons.
        if (guard.cancelled())
            co_return;
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
    // Reached only after a failure that was shown, as success, refusal and cancelling return
    // earlier; the user can then try again.
    setSaving(false);
}
