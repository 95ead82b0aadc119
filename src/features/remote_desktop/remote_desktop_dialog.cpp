/*
 * Shows the form for one RDP or VNC host and saves it only after a connection test has passed for
 * the values now on screen. test() notes those values as one string, testTask() runs the checks
 * and stores the result with that string, and an edit to a tested field discards both. save() then
 * seals the sign-in with the vault's key, or keeps the sealed texts already stored, and sends the
 * host to the list. _testing and _saving keep the two tasks from overlapping, and render() derives
 * the status and the buttons from this shared state.
 */
#include "features/remote_desktop/remote_desktop_dialog.h"

#include "core/error_sink.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "inventory_ui/group_dialog.h"
#include "features/remote_desktop/rdp_certificate_question.h"
#include "features/remote_desktop/remote_desktop_test_service.h"
#include "features/remote_desktop/remote_desktop_test_status.h"
#include "host_keys/host_key_dialog.h"
#include "features/forwarding/machines_notifier.h"
#include "features/remote_desktop/remote_desktop_lists.h"
#include "inventory/account_lists.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/color_palette_row.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/themed_check_box.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kDialogArea = QStringLiteral("remote-desktop");

// Blank text is sent as JSON null, so an empty user name or domain is stored as absent and not as
// an empty string.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Gives the fallback for a missing key and for a JSON null, which is how saveTask() seals a blank
// domain. An empty string counts as present and is returned.
QString openedText(const QJsonObject &opened, const QString &key, const QString &fallback)
{
    const QJsonValue value = opened.value(key);
    return value.isString() ? value.toString() : fallback;
}

// A check keeps its English name (the access log records it); the dialog shows the
// catalogue's title for it.
QString checkTitle(const QString &name)
{
    const AppLocalizations &t = l10n();
    if (name == QLatin1String("RDP service"))
        return t.rdpServiceCheck();
    if (name == QLatin1String("VNC service"))
        return t.vncServiceCheck();
    if (name == QLatin1String("SSH provisioning"))
        return t.sshProvisioningCheck();
    // A check without a title above is shown under its own name.
    return name;
}

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setProperty("fieldLabel", true);
    return label;
}

} // namespace

// C++ initialises members in the order of their declaration, not of this list: the line edits must
// be declared before the form fields that wrap them, and _editing before the colour row that reads
// it. The widgets start without a parent and get one as the layouts are attached.
RemoteDesktopDialog::RemoteDesktopDialog(RemoteDesktopDependencies d, QString protocol,
                                         std::optional<RemoteDesktopHost> host, QWidget *parent)
    : QDialog(parent),
      _d(d),
      _protocol(std::move(protocol)),
      _editing(std::move(host)),
      _name(new QLineEdit),
      _host(new QLineEdit),
      _port(new QLineEdit),
      _username(new QLineEdit),
      _password(new QLineEdit),
      _sshPassword(new QLineEdit),
      _domain(new QLineEdit),
      _nameField(new FormField(_name)),
      _hostField(new FormField(_host)),
      _portField(new FormField(_port)),
      _usernameField(new FormField(_username)),
      _passwordField(new FormField(_password)),
      _sshPasswordField(new FormField(_sshPassword)),
      _machines(new QComboBox),
      _security(new QComboBox),
      _groups(new QComboBox),
      _colors(new ColorPaletteRow(_editing ? _editing->color : QStringLiteral("#6366f1"))),
      _status(new RemoteDesktopTestStatus),
      _test(new QPushButton),
      _save(new QPushButton)
{
    setObjectName(QStringLiteral("remoteDesktopDialog"));
    const AppLocalizations &t = l10n();
    const bool rdp = isRdp();
    QVBoxLayout *outer =
        makeDialogColumn(this, _editing ? t.editProtocol(protocolLabel()) : t.addProtocol(protocolLabel()), 520);
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    _nameField->setLabel(t.name());
    _name->setPlaceholderText(QStringLiteral("Windows Server"));
    layout->addWidget(_nameField);
    auto *domainField = new FormField(_domain);
    domainField->setLabel(t.domain());
    _domain->setPlaceholderText(t.optional());
    // Hidden for VNC but created for both protocols, so _domain can be read everywhere without a
    // null check.
    domainField->setVisible(rdp);
    layout->addWidget(domainField);
    layout->addWidget(caption(t.machineOptional()));
    _machines->setObjectName(QStringLiteral("machineList"));
    layout->addWidget(_machines);
    auto *endpoint = new QHBoxLayout;
    _hostField->setLabel(t.hostIp());
    _host->setPlaceholderText(QStringLiteral("192.168.1.10"));
    _portField->setLabel(t.port());
    _port->setPlaceholderText(rdp ? QStringLiteral("3389") : QStringLiteral("5900"));
    _port->setInputMethodHints(Qt::ImhDigitsOnly);
    endpoint->addWidget(_hostField, 2);
    endpoint->addWidget(_portField, 1);
    layout->addLayout(endpoint);
    _usernameField->setLabel(t.username());
    if (rdp)
        _username->setPlaceholderText(QStringLiteral("Administrator"));
    layout->addWidget(_usernameField);
    addRevealToggle(_password);
    // A saved password is never put into the field; when editing, a blank field stands for the
    // stored one.
    _password->setPlaceholderText(_editing ? t.leaveBlankToKeepCurrent() : t.password());
    layout->addWidget(_passwordField);
    layout->addWidget(caption(t.security()));
    _security->setObjectName(QStringLiteral("securityList"));
    const QStringList securities = rdp ? QStringList{"negotiate", "tls", "nla", "rdp"} : QStringList{"auto", "none", "vnc-auth"};
    _security->addItems(securities);
    layout->addWidget(_security);
    addRevealToggle(_sshPassword);
    _sshPasswordField->setLabel(t.sshProvisioningPassword());
    _sshPassword->setPlaceholderText(_editing ? t.leaveBlankToKeepCurrent() : t.provisioningPasswordHint());
    layout->addWidget(_sshPasswordField);
    // Created for RDP only. The pointer is tested before each use in the code shared with VNC,
    // where an absent box counts as unchecked.
    if (rdp) {
        // The platform's box hardly shows on the dark card, nor does its focus.
        _ignoreCertificate = new ThemedCheckBox;
        _ignoreCertificate->setText(plainLabel(t.ignoreCertificateWarnings()));
        _ignoreCertificate->setObjectName(QStringLiteral("ignoreCertificate"));
        layout->addWidget(_ignoreCertificate);
    }
    layout->addWidget(caption(t.group()));
    auto *groupRow = new QHBoxLayout;
    _groups->setObjectName(QStringLiteral("groupList"));
    groupRow->addWidget(_groups, 1);
    auto *newGroup = new QPushButton;
    newGroup->setObjectName(QStringLiteral("newGroupButton"));
    newGroup->setToolTip(t.addGroup());
    newGroup->setProperty("buttonStyle", QStringLiteral("outlined"));
    newGroup->setIcon(lineIcon(LineIcon::FolderPlus, QColor(QStringLiteral("#6366F1")), 16));
    newGroup->setFixedSize(36, 36);
    groupRow->addWidget(newGroup);
    layout->addLayout(groupRow);
    layout->addWidget(caption(t.color()));
    layout->addWidget(_colors);
    QScrollArea *scroll = makeDialogScrollArea(body);
    outer->addWidget(scroll, 1);
    // The scroll area follows Tab only among its own fields: focus that comes in from the
    // buttons below (Tab from Test to Name, Shift+Tab from Cancel to the colours) would
    // land on a field scrolled out of sight.
    connect(qApp, &QApplication::focusChanged, this, [scroll, body](QWidget *, QWidget *now) {
        if (now && body->isAncestorOf(now))
            scroll->ensureWidgetVisible(now);
    });
    // The test status and the buttons stay in sight below the scrolling fields.
    _status->setObjectName(QStringLiteral("testStatus"));
    outer->addWidget(_status);
    _test->setObjectName(QStringLiteral("testButton"));
    _save->setObjectName(QStringLiteral("saveButton"));
    outer->addLayout(makeDialogButtons(this, {_test, _save}));

    // Initial values, before the listeners, so filling them is no change.
    _securityValue = rdp ? QStringLiteral("negotiate") : QStringLiteral("auto");
    if (_editing) {
        _name->setText(_editing->label);
        _host->setText(_editing->hostname);
        _port->setText(QString::number(_editing->port));
        _username->setText(_editing->username.value_or(QString()));
        _domain->setText(_editing->domain.value_or(QString()));
        // A host with no stored security value, or an empty one, keeps the protocol's default set
        // above.
        if (_editing->security && !_editing->security->isEmpty())
            _securityValue = *_editing->security;
    } else {
        _port->setText(rdp ? QStringLiteral("3389") : QStringLiteral("5900"));
    }
    // A stored value outside the fixed list is added as an extra entry. The box can only select
    // entries it has, so without this the value on screen would differ from _securityValue.
    if (_security->findText(_securityValue) < 0)
        _security->addItem(_securityValue);
    _security->setCurrentText(_securityValue);
    if (_ignoreCertificate)
        _ignoreCertificate->setChecked(_editing ? _editing->ignoreCertificate : false);
    fillGroups(_editing ? _editing->groupId : std::nullopt);
    fillMachines();

    for (QLineEdit *edit : {_host, _port, _username, _domain}) {
        // Moving the cursor or changing the selection also discards a finished test, not only
        // typing. For these four fields a running test is unaffected by that, because its
        // comparison looks at the text alone.
        connect(edit, &QLineEdit::textChanged, this, &RemoteDesktopDialog::markConnectionChanged);
        connect(edit, &QLineEdit::cursorPositionChanged, this, &RemoteDesktopDialog::markConnectionChanged);
        connect(edit, &QLineEdit::selectionChanged, this, &RemoteDesktopDialog::markConnectionChanged);
    }
    for (QLineEdit *edit : {_password, _sshPassword}) {
        // Each of these signals also raises the credential revision, so even a cursor move in a
        // password field makes a running test's result out of date.
        connect(edit, &QLineEdit::textChanged, this, &RemoteDesktopDialog::markCredentialChanged);
        connect(edit, &QLineEdit::cursorPositionChanged, this, &RemoteDesktopDialog::markCredentialChanged);
    }
    connect(_security, &QComboBox::currentTextChanged, this, [this](const QString &value) {
        if (value == _securityValue)
            return;
        _securityValue = value;
        // clearTestState() returns without rendering when there is nothing to clear, yet the
        // password label and the SSH password field depend on the new value, so render() is called
        // here as well.
        clearTestState();
        render();
    });
    if (_ignoreCertificate)
        connect(_ignoreCertificate, &QCheckBox::toggled, this, [this] { clearTestState(); });
    connect(_machines, &QComboBox::activated, this, [this](int index) {
        // The "enter manually" entry and machines without an address give an empty list, and the
        // host typed so far is kept. Otherwise the first address is put in, which discards a
        // finished test like typing would.
        const QStringList addresses = _machines->itemData(index, Qt::UserRole + 1).toStringList();
        if (!addresses.isEmpty())
            _host->setText(addresses.first());
    });
    connect(newGroup, &QPushButton::clicked, this,
            [this] { _tasks.start(addGroupTask(), kDialogArea, QStringLiteral("remoteDesktop.addGroupFromDialog")); });
    connect(_test, &QPushButton::clicked, this, &RemoteDesktopDialog::test);
    connect(_save, &QPushButton::clicked, this, &RemoteDesktopDialog::save);
    for (Notifier *list : std::initializer_list<Notifier *>{&_d.own.remoteDesktopGroups(), &_d.machines})
        connect(list, &Notifier::changed, this, [this] {
            // Both lists are refilled when either one changes. The group's id is read before the
            // refill clears the box; an entry without data means no group.
            fillGroups(_groups->currentData().isValid() ? std::optional<qint64>(_groups->currentData().toLongLong())
                                                        : std::nullopt);
            fillMachines();
        });
    render();
    // As tall as the fields need, at most the window less 100; the fields scroll beyond.
    outer->activate();
    // The height of everything but the scroll area. With 180 around it, a body of 700 and a window
    // 900 high, 880 would be needed but only 800 is available, so the dialog becomes 800 high and
    // the fields scroll. Without a parent the limit is 700.
    const int around = outer->sizeHint().height() - scroll->sizeHint().height();
    const int available = (parent ? parent->window()->height() : 800) - 100;
    resize(width(), qMin(around + body->sizeHint().height(), available));
}

bool RemoteDesktopDialog::needsSeparateSshPassword() const
{
    // The comparison ignores case because _securityValue can come from a stored host. RDP uses one
    // password for both purposes.
    return !isRdp() && _securityValue.toLower() == QLatin1String("vnc-auth");
}

// Joins what a test depends on into one string, so two states can be compared at once. The
// passwords are represented by a revision number and do not appear themselves. Name, group and
// colour are left out, so changing them keeps a passed test valid.
QString RemoteDesktopDialog::currentTestParameters() const
{
    // A null character between the parts keeps neighbours from running together: user "ab" with
    // domain "c" must not equal user "a" with domain "bc".
    const QChar separator(0);
    return QStringList{_protocol.toLower(),
                       _host->text().trimmed(),
                       _port->text().trimmed(),
                       _username->text().trimmed(),
                       _domain->text().trimmed(),
                       _securityValue,
                       _ignoreCertificate && _ignoreCertificate->isChecked() ? QStringLiteral("true") : QStringLiteral("false"),
                       QString::number(_credentialRevision)}
        .join(separator);
}

bool RemoteDesktopDialog::hasCurrentSuccessfulTest() const
{
    // A pass counts only for the values it was run with. After a failed test _testedParameters is
    // empty, which equals no parameter string.
    return _result && _result->passed() && _testedParameters == currentTestParameters();
}

// Rebuilds the list and selects the chosen group by id. If that group no longer exists, or none is
// given, the first entry, "no group", stays selected.
void RemoteDesktopDialog::fillGroups(std::optional<qint64> chosen)
{
    const QSignalBlocker blocker(_groups);
    _groups->clear();
    // Has no data on purpose: saveTask() and the refill read an invalid value as no group.
    _groups->addItem(l10n().noGroup());
    for (const RemoteDesktopGroup &group : _d.own.remoteDesktopGroups().state()) {
        _groups->addItem(group.name, group.id);
        if (chosen == group.id)
            _groups->setCurrentIndex(_groups->count() - 1);
    }
}

void RemoteDesktopDialog::fillMachines()
{
    // Read before the clear, to find the same machine again by its id. If it has disappeared the
    // box returns to "enter manually", while the host field keeps its address.
    const QVariant selected = _machines->currentData();
    const QSignalBlocker blocker(_machines);
    _machines->clear();
    _machines->addItem(l10n().enterManually());
    for (const Machine &machine : _d.machines.state()) {
        if (isMobileMachine(machine))
            continue;
        const QString address = machine.ipAddresses.isEmpty() ? l10n().noIp() : machine.ipAddresses.first();
        _machines->addItem(machine.name + QStringLiteral(" (") + address + QLatin1Char(')'), machine.id);
        // The full address list goes under a second role, because the default data role already
        // holds the id that the selection is restored by.
        _machines->setItemData(_machines->count() - 1, machine.ipAddresses, Qt::UserRole + 1);
        if (selected == QVariant(machine.id))
            _machines->setCurrentIndex(_machines->count() - 1);
    }
}

void RemoteDesktopDialog::clearTestState()
{
    // Leaves early when there is nothing to discard, which spares a render on every keystroke. It
    // also makes edits during a running test do nothing here, since test() has emptied all three;
    // testTask() finds those edits by comparing parameters.
    if (!_result && !_message && !_testedParameters)
        return;
    _result.reset();
    _message.reset();
    _testedParameters.reset();
    render();
}

void RemoteDesktopDialog::markConnectionChanged()
{
    clearTestState();
}

void RemoteDesktopDialog::markCredentialChanged()
{
    // Raised before the test state is cleared, because the render that follows compares the
    // current parameters, and they contain this number.
    ++_credentialRevision;
    markConnectionChanged();
}

// Sets the changeable texts, visibility and button states from the members, so it can be called
// after each change of state. For the status, a running test comes first, then the checks of a
// result, then a message, then the hint to test.
void RemoteDesktopDialog::render()
{
    const AppLocalizations &t = l10n();
    const bool separate = needsSeparateSshPassword();
    _passwordField->setLabel(isRdp() ? t.rdpSshPassword() : separate ? t.vncPassword() : t.macosSshPassword());
    _sshPasswordField->setVisible(separate);
    if (_testing) {
        _status->showNote(t.testingProtocolRequirements(protocolLabel()), false);
    } else if (_result) {
        // Works on a copy, so the stored result keeps its English check names and only the shown
        // ones are translated.
        QList<RemoteDesktopTestCheck> checks = _result->checks;
        for (RemoteDesktopTestCheck &check : checks)
            check.name = checkTitle(check.name);
        _status->showChecks(checks);
    } else if (_message) {
        _status->showNote(*_message, true);
    } else {
        _status->showNote(t.rdTestRequirementsBeforeSaving(protocolLabel()), false);
    }
    _test->setText(plainLabel(_testing ? t.testing() : t.test()));
    _test->setEnabled(!_saving && !_testing);
    _save->setText(plainLabel(_saving ? t.saving() : t.save()));
    // Save needs a pass that matches the screen, so editing a tested field disables it again.
    _save->setEnabled(!_saving && !_testing && hasCurrentSuccessfulTest());
    // A keyboard user goes on from where the test was started: to Save after a pass.
    if (_focusAfterTest && !_testing) {
        // Cleared first, so the focus is moved once for each test and not by later renders. The
        // buttons get their enabled state above because a disabled one cannot take the focus.
        _focusAfterTest = false;
        (_save->isEnabled() ? _save : _test)->setFocus(Qt::OtherFocusReason);
    }
}

// Sets or clears the error of every field before it decides, so the user sees all problems at once
// and not just the first.
bool RemoteDesktopDialog::validate()
{
    bool portOk = false;
    const int port = _port->text().trimmed().toInt(&portOk);
    // Stored credentials make blank password fields acceptable; a new host, or one without them,
    // needs the passwords typed.
    const bool saved = _editing && _editing->hasCredentials();
    const AppLocalizations &t = l10n();
    const auto error = [](bool failed, const QString &text) { return failed ? std::optional<QString>(text) : std::nullopt; };
    _nameField->setError(error(_name->text().trimmed().isEmpty(), t.rdNameRequired()));
    _hostField->setError(error(_host->text().trimmed().isEmpty(), t.rdHostRequired()));
    // Text that is no number, 0 and 65536 are refused; 1 and 65535 are the limits that pass.
    _portField->setError(error(!portOk || port < 1 || port > 65535, t.rdPortInvalid()));
    _usernameField->setError(error(isRdp() && _username->text().trimmed().isEmpty(), t.rdUsernameRequired()));
    _passwordField->setError(error(_password->text().isEmpty() && !saved, t.rdPasswordRequired()));
    _sshPasswordField->setError(
        error(needsSeparateSshPassword() && _sshPassword->text().isEmpty() && !saved, t.rdSshPasswordRequired()));
    for (FormField *field : {_nameField, _hostField, _portField, _usernameField, _passwordField, _sshPasswordField})
        if (field->error())
            return false;
    return true;
}

void RemoteDesktopDialog::test()
{
    if (_testing || _saving || !validate())
        return;
    // Taken before the task starts, to tell afterwards whether the result still describes the
    // screen.
    const QString snapshot = currentTestParameters();
    // Read before render(), which disables the button and so takes the focus away from it.
    _focusAfterTest = _test->hasFocus();
    _testing = true;
    _result.reset();
    _message.reset();
    _testedParameters.reset();
    render();
    _tasks.start(testTask(snapshot), kDialogArea, QStringLiteral("remoteDesktop.test"));
}

// The result is kept only if the parameters at the end equal the snapshot taken by test().
// Failures end as a message in the dialog and do not leave the task.
QCoro::Task<> RemoteDesktopDialog::testTask(QString snapshot)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool separate = needsSeparateSshPassword();
    QString password = _password->text();
    QString sshPassword = _sshPassword->text();
    try {
        // The vault is needed only when a stored password has to stand in for a blank field. With
        // all the needed passwords typed, the test runs with a locked vault too.
        if (_editing && (password.isEmpty() || (separate && sshPassword.isEmpty()))) {
            const std::shared_ptr<const VaultKeyPair> keyPair = _d.vault.state().keyPair;
            if (!keyPair)
                throw StateError(FailureKind::RdUnlockVaultBeforeTesting,
                                 QStringLiteral("Unlock your vault before testing ") + protocolLabel() + QStringLiteral(" credentials."),
                                 {protocolLabel()});
            if (!_editing->encryptedBlob || !_editing->nonce || !_editing->encryptedHostKey)
                throw StateError(FailureKind::RdSavedCredentialsUnavailable,
                                 QStringLiteral("Saved ") + protocolLabel() + QStringLiteral(" credentials are not available."),
                                 {protocolLabel()});
            SodiumCryptoService *crypto = co_await guard(_d.crypto.get());
            const QJsonObject opened = crypto->decryptHostCredentials(*_editing->encryptedBlob, *_editing->encryptedHostKey,
                                                                      *_editing->nonce, *keyPair);
            if (password.isEmpty())
                password = openedText(opened, QStringLiteral("password"), QString());
            // Data sealed without an SSH password falls back to the main one, typed or stored.
            // This may fill in a value when no separate password is needed, but the request then
            // takes the main password anyway.
            if (sshPassword.isEmpty())
                sshPassword = openedText(opened, QStringLiteral("sshPassword"), password);
        }
        RemoteDesktopTestRequest request{_protocol,
                                         _host->text().trimmed(),
                                         _port->text().trimmed().toInt(),
                                         _username->text().trimmed(),
                                         password,
                                         _domain->text().trimmed(),
                                         _securityValue,
                                         _ignoreCertificate && _ignoreCertificate->isChecked(),
                                         _username->text().trimmed(),
                                         separate ? sshPassword : password};
        RemoteDesktopTestPrompts prompts{hostKeyDialogPrompter(this), rdpCertificateQuestion(this)};
        const RemoteDesktopTestResult result = co_await guard(_d.tests.test(std::move(request), std::move(prompts)));
        // The fields stay editable while the test runs. If the port went from 3389 to 3390
        // meanwhile, the strings differ, and the result is dropped with a note instead of
        // approving a port that was not tested.
        if (snapshot == currentTestParameters()) {
            _result = result;
            // A failed result is stored as well, so its checks can be shown, but without
            // parameters that could unlock Save.
            _testedParameters = result.passed() ? std::optional<QString>(snapshot) : std::nullopt;
        } else {
            _result.reset();
            _testedParameters.reset();
            _message = l10n().rdSettingsChangedDuringTest();
        }
    } catch (const std::exception &failure) {
        // After a cancellation the task ends here, without setting a message or rendering.
        if (guard.cancelled())
            co_return;
        _message = failureText(failure);
    }
    password.fill(QLatin1Char(' '));
    sshPassword.fill(QLatin1Char(' '));
    // Reached after a pass, a failed check and an exception alike, so the buttons become usable
    // again. The flag must be down before render(), which also hands the focus back.
    _testing = false;
    render();
}

void RemoteDesktopDialog::save()
{
    if (_saving || _testing || !validate())
        return;
    // Save is normally disabled without a valid pass; the condition is tested again here, at the
    // moment of saving.
    if (!hasCurrentSuccessfulTest()) {
        _message = l10n().rdTestConnectionBeforeSaving(protocolLabel());
        render();
        return;
    }
    _saving = true;
    render();
    _tasks.start(saveTask(), kDialogArea, _editing ? QStringLiteral("remoteDesktop.update") : QStringLiteral("remoteDesktop.create"));
}

// Sends a complete host body for both a new host and an edited one. Success closes the dialog; a
// failure is reported, shown as a toast, and leaves the form open with its values.
QCoro::Task<> RemoteDesktopDialog::saveTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    const QString username = _username->text().trimmed();
    const QString domain = _domain->text().trimmed();
    try {
        QJsonValue blob;
        QJsonValue nonce;
        QJsonValue hostKey;
        const bool saved = _editing && _editing->hasCredentials();
        // Blank passwords keep the sealed texts only while the sealed user and domain still
        // match the screen; otherwise Connect would sign in as the old user.
        const bool sameSignIn = saved && username == _editing->username.value_or(QString()).trimmed()
                                && domain == _editing->domain.value_or(QString()).trimmed();
        // Reusing the sealed texts needs no keys, so a change of name, colour or port can be saved
        // while the vault is locked. Changing the user from "admin" to "root" with blank passwords
        // goes the other way: the old password is opened and sealed again with the new user.
        if (sameSignIn && _password->text().isEmpty() && _sshPassword->text().isEmpty()) {
            blob = *_editing->encryptedBlob;
            nonce = *_editing->nonce;
            hostKey = *_editing->encryptedHostKey;
        } else {
            const std::shared_ptr<const VaultKeyPair> keyPair = _d.vault.state().keyPair;
            const std::optional<QString> publicKey = _d.vault.state().publicKey();
            // Sealing takes the public key and opening the old texts takes the key pair; both are
            // required up front, even for a new host that has nothing to open.
            if (!keyPair || !publicKey)
                throw StateError(FailureKind::RdUnlockVaultBeforeSaving, QStringLiteral("Unlock your vault before saving remote desktop hosts."));
            SodiumCryptoService *crypto = co_await guard(_d.crypto.get());
            QJsonObject opened;
            // For a host without saved credentials this stays an empty object, and validate() has
            // already made sure that the needed passwords were typed.
            if (saved)
                opened = crypto->decryptHostCredentials(*_editing->encryptedBlob, *_editing->encryptedHostKey,
                                                        *_editing->nonce, *keyPair);
            const QString password = _password->text().isEmpty()
                                         ? openedText(opened, QStringLiteral("password"), QString())
                                         : _password->text();
            // Without a separate SSH password the main one is sealed under both keys, so the
            // sealed data has the same shape for every security type.
            QString sshPassword = password;
            if (needsSeparateSshPassword())
                sshPassword = _sshPassword->text().isEmpty() ? openedText(opened, QStringLiteral("sshPassword"), password)
                                                             : _sshPassword->text();
            // The user name is sealed as text even when blank, so at launch it overrides the plain
            // one on the host. A blank domain is sealed as null, and an RDP launch then falls back
            // to the host's plain domain.
            const EncryptedHostCredentials sealed = crypto->encryptHostCredentials(
                {{QStringLiteral("password"), password},
                 {QStringLiteral("sshPassword"), sshPassword},
                 {QStringLiteral("username"), username},
                 {QStringLiteral("domain"), textOrNull(domain)}},
                *publicKey);
            blob = sealed.encryptedBlob;
            nonce = sealed.nonce;
            hostKey = sealed.encryptedHostKey;
        }
        // The first entry has no data and is sent as null, which means no group.
        const QVariant group = _groups->currentData();
        const QJsonObject body{{QStringLiteral("label"), _name->text().trimmed()},
                               {QStringLiteral("protocol"), _protocol.toLower()},
                               {QStringLiteral("hostname"), _host->text().trimmed()},
                               {QStringLiteral("port"), _port->text().trimmed().toInt()},
                               {QStringLiteral("username"), textOrNull(username)},
                               {QStringLiteral("domain"), textOrNull(domain)},
                               {QStringLiteral("security"), _securityValue},
                               {QStringLiteral("ignore_certificate"), _ignoreCertificate && _ignoreCertificate->isChecked()},
                               {QStringLiteral("group_id"), group.isValid() ? QJsonValue(group.toLongLong()) : QJsonValue()},
                               {QStringLiteral("color"), _colors->chosen()},
                               {QStringLiteral("encrypted_blob"), blob},
                               {QStringLiteral("nonce"), nonce},
                               {QStringLiteral("encrypted_host_key"), hostKey}};
        if (_editing)
            co_await _d.own.remoteDesktopHosts().update(_editing->id, body);
        else
            co_await guard(_d.own.remoteDesktopHosts().create(body));
        // The dialog is finished, so _saving stays set and the lines that re-enable the buttons
        // are skipped.
        accept();
        co_return;
    } catch (const std::exception &failure) {
        reportFailure(failure, kDialogArea, _editing ? QStringLiteral("remoteDesktop.update") : QStringLiteral("remoteDesktop.create"),
                      {{QStringLiteral("protocol"), _protocol}});
        if (guard.cancelled())
            co_return;
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
    // Only a failed save gets here; the buttons are enabled again so the user can retry, and a
    // test that still matches the screen stays valid.
    _saving = false;
    render();
}

QCoro::Task<> RemoteDesktopDialog::addGroupTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<RemoteDesktopGroup> group = co_await guard(GroupDialog::ask(
        this, _d.own.remoteDesktopGroups(), _d.settings, std::optional<RemoteDesktopGroup>(), kDialogArea));
    // Nothing was created, so the current choice of group is left alone.
    if (!group)
        co_return;
    fillGroups(group->id);
    // The list may not contain the new group yet when the question returns. It is then added by
    // hand and selected, and a later refill finds it by its id.
    if (_groups->findData(group->id) < 0) {
        _groups->addItem(group->name, group->id);
        _groups->setCurrentIndex(_groups->count() - 1);
    }
}
