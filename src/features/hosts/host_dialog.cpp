/*
 * Builds the form for adding or editing a host and decides when it may be saved. Edits run through
 * change handlers that drop an earlier test result and end in render(), which derives the status
 * text, the button states and the default button from the shared flags. A test turns the fields
 * into a login request, runs as a coroutine and marks the settings as tested if nothing changed
 * meanwhile. Saving needs that mark, then seals the login or keeps the stored sealed one, and
 * sends a JSON body to create or update the host. Test and save set their flags before starting,
 * so busy() keeps them from overlapping.
 */
#include "features/hosts/host_dialog.h"

#include "core/error_sink.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "core/json_read.h"
#include "inventory_ui/group_dialog.h"
#include "host_keys/host_key_dialog.h"
#include "host_keys/login_prompt_dialog.h"
#include "inventory/account_lists.h"
#include "features/forwarding/machines_notifier.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/bounded_text_area.h"
#include "ui/color_palette.h"
#include "ui/color_palette_row.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/dialog_title.h"
#include "ui/form_field.h"
#include "ui/line_icons.h"
#include "ui/status_text.h"
#include "ui/themed_check_box.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A login name, not a word: the same in every language.
const QString kDefaultUsername = QStringLiteral("root");

// These two are the data behind the translated list entries and also the auth_type written on
// saving, so they must not be translated or changed on their own.
const QString kPassword = QStringLiteral("password");
const QString kKey = QStringLiteral("key");
// About six lines of the status: a longer server notice scrolls.
constexpr int kStatusMaxHeight = 120;

QString machineEntry(const Machine &machine)
{
    return machine.name + QStringLiteral(" (") + machine.ipAddresses.value(0, l10n().noIp())
         + QLatin1Char(')');
}

// Keeps "not given" apart from "empty": an unset value becomes JSON null, while an empty string
// stays an empty string.
QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

// _colors reads the member _host because the parameter has been moved from by then; this needs
// _host declared before _colors, as members are initialised in declaration order. The password and
// key rows stay null until the body creates them, so render() must not run before that.
HostDialog::HostDialog(const HostsDependencies &d, std::optional<Host> host, std::optional<QString> initialHostname,
                       std::optional<int> initialPort, QWidget *parent)
    : QDialog(parent),
      _d(d),
      _host(std::move(host)),
      _label(new QLineEdit),
      _hostname(new QLineEdit),
      _port(new QLineEdit),
      _username(new QLineEdit),
      _password(new QLineEdit),
      _machines(new QComboBox),
      _authType(new QComboBox),
      _keys(new QComboBox),
      _groups(new QComboBox),
      _addGroup(new QPushButton),
      _ssh(new ThemedCheckBox),
      _sftp(new ThemedCheckBox),
      _sshState(new QLabel),
      _sftpState(new QLabel),
      _colors(new ColorPaletteRow(_host ? _host->color : kDefaultRecordColor)),
      _status(new QLabel),
      _test(new QPushButton),
      _save(new QPushButton),
      _passwordRow(nullptr),
      _keyRow(nullptr)
{
    setObjectName(QStringLiteral("hostDialog"));
    setModal(true);
    const AppLocalizations &t = l10n();
    setWindowTitle(_host ? t.editHost() : t.addHost());
    setFixedWidth(520);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 22, 24, 12);
    layout->setSpacing(12);
    QLabel *title = makeDialogTitle();
    title->setText(windowTitle());
    layout->addWidget(title);

    // Wraps an editor with its label and registers it under a name. validate() finds the fields by
    // these names and sets errors on the result directly, so a name it checks must be registered
    // here; an unknown one yields null.
    const auto field = [this](const QString &name, QWidget *editor, const QString &label) {
        auto *formField = new FormField(editor);
        formField->setObjectName(name + QStringLiteral("Field"));
        formField->setLabel(label);
        _fields.insert(name, formField);
        return formField;
    };
    _label->setPlaceholderText(t.serverName());
    layout->addWidget(field(QStringLiteral("label"), _label, t.label()));
    _machines->setObjectName(QStringLiteral("machineList"));
    layout->addWidget(field(QStringLiteral("machine"), _machines, t.machineOptional()));
    _hostname->setPlaceholderText(QStringLiteral("192.168.1.1"));
    layout->addWidget(field(QStringLiteral("hostname"), _hostname, t.hostname()));
    auto *pair = new QHBoxLayout;
    pair->setSpacing(12);
    _port->setPlaceholderText(QStringLiteral("22"));
    // Only a hint for on-screen keyboards. Letters can still be typed, so the port is parsed and
    // range-checked in validate().
    _port->setInputMethodHints(Qt::ImhDigitsOnly);
    pair->addWidget(field(QStringLiteral("port"), _port, t.port()), 1, Qt::AlignTop);
    _username->setPlaceholderText(QStringLiteral("root"));
    pair->addWidget(field(QStringLiteral("username"), _username, t.username()), 2, Qt::AlignTop);
    layout->addLayout(pair);
    // The order matters: fillLists() picks the entry by index, 0 for password and 1 for key. The
    // rest of the code reads the attached data through authType().
    _authType->addItem(t.password(), kPassword);
    _authType->addItem(t.sshKey(), kKey);
    layout->addWidget(field(QStringLiteral("authType"), _authType, t.authType()));
    _password->setPlaceholderText(t.enterPassword());
    addRevealToggle(_password);
    _passwordRow = field(QStringLiteral("password"), _password, t.password());
    layout->addWidget(_passwordRow);
    _keyRow = field(QStringLiteral("key"), _keys, t.sshKey());
    layout->addWidget(_keyRow);

    const auto connectionRow = [&](const QString &name, QCheckBox *toggle, QLabel *state) {
        auto *row = new QFrame;
        row->setObjectName(QStringLiteral("connectionRow"));
        // The selector by object name keeps the border on the frame; a bare rule would pass down
        // to the caption and state label inside it.
        row->setStyleSheet(QStringLiteral("#connectionRow { border: 1px solid palette(mid); border-radius: 6px; }"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 6, 8, 6);
        auto *caption = new QLabel(name);
        QFont bold = caption->font();
        bold.setWeight(QFont::DemiBold);
        caption->setFont(bold);
        rowLayout->addWidget(caption);
        rowLayout->addStretch(1);
        state->setForegroundRole(QPalette::PlaceholderText);
        rowLayout->addWidget(state);
        // Gives the switches the names "sshSwitch" and "sftpSwitch".
        toggle->setObjectName(name.toLower() + QStringLiteral("Switch"));
        rowLayout->addWidget(toggle);
        layout->addWidget(row);
    };
    connectionRow(QStringLiteral("SSH"), _ssh, _sshState);
    connectionRow(QStringLiteral("SFTP"), _sftp, _sftpState);

    auto *groupRow = new QHBoxLayout;
    groupRow->addWidget(field(QStringLiteral("group"), _groups, t.group()), 1);
    _addGroup->setObjectName(QStringLiteral("addGroupButton"));
    _addGroup->setToolTip(t.addGroup());
    _addGroup->setProperty("buttonStyle", QStringLiteral("outlined"));
    _addGroup->setIcon(lineIcon(LineIcon::FolderPlus, QColor(QStringLiteral("#6366F1")), 16));
    _addGroup->setFixedSize(36, 36);
    // Enter in a field must not open the group dialog.
    _addGroup->setAutoDefault(false);
    groupRow->addWidget(_addGroup, 0, Qt::AlignBottom);
    layout->addLayout(groupRow);
    auto *colorCaption = new QLabel(t.color());
    colorCaption->setProperty("fieldLabel", true);
    layout->addWidget(colorCaption);
    layout->addWidget(_colors);
    _status->setObjectName(QStringLiteral("testStatus"));
    // The status can hold text sent by the server, such as its notice. As plain text, anything in
    // it that looks like markup is shown literally.
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);

    // The label field is the first to take the focus.
    outer->addWidget(makeDialogScrollArea(body), 1);
    // The status line stays in sight below the scrolling fields; a server's long notice
    // scrolls in it rather than pushing the buttons off the screen.
    auto *statusRow = new QVBoxLayout;
    statusRow->setContentsMargins(24, 8, 24, 0);
    statusRow->addWidget(new BoundedTextArea(_status, kStatusMaxHeight));
    outer->addLayout(statusRow);
    _test->setObjectName(QStringLiteral("testButton"));
    _test->setProperty("buttonStyle", QStringLiteral("outlined"));
    _save->setObjectName(QStringLiteral("saveButton"));
    // Enter in a field tests the host until a test has passed, then saves (render).
    QHBoxLayout *buttons = makeDialogButtons(this, {_test, _save}, DialogDefault::None);
    buttons->setContentsMargins(24, 8, 24, 20);
    outer->addLayout(buttons);
    // As tall as the fields need, at most the window less 100.
    const int available = parent ? parent->window()->height() - 100 : 700;
    // With a window 800 high, 700 is available: fields needing 650 ask for 760 and get 700. With a
    // window of 400 only 300 is available, and the lower limit of 360 wins.
    resize(width(), qMax(360, qMin(body->sizeHint().height() + 110, available)));

    // Initial values.
    if (_host) {
        const HostConnections connections = _host->connections();
        _label->setText(_host->label);
        _hostname->setText(_host->hostname);
        _port->setText(QString::number(_host->port));
        _username->setText(_host->username);
        _ssh->setChecked(connections.ssh.enabled);
        _sftp->setChecked(connections.sftp.enabled);
        // A stored pass lets an untouched host be saved without a new test. One flag stands for
        // both connection kinds.
        _sshTested = connections.ssh.test.lastTestStatus == QLatin1String("success");
        // The stored system is shown only together with a test time. A time that does not parse
        // leaves _testedAt empty; a valid one is held in local time and turned back to UTC on
        // saving.
        if (_host->remoteOs && _host->lastTestedAt) {
            _shownOs = _host->remoteOs;
            _shownVersion = _host->remoteOsVersion;
            const QDateTime parsed = QDateTime::fromString(*_host->lastTestedAt, Qt::ISODateWithMs);
            if (parsed.isValid())
                _testedAt = parsed.toLocalTime();
        }
    } else {
        // A given address also serves as the first label, so a new host opened from an address
        // already has both required texts.
        _label->setText(initialHostname.value_or(QString()));
        _hostname->setText(initialHostname.value_or(QString()));
        _port->setText(initialPort ? QString::number(*initialPort) : QStringLiteral("22"));
        _username->setText(kDefaultUsername);
        _ssh->setChecked(true);
        _sftp->setChecked(false);
    }
    fillLists();

    // Connected after the fields and lists are filled, so that loading stored values does not
    // count as an edit: a stored pass survives the opening, and render() runs once, with
    // everything in place.
    connect(_label, &QLineEdit::textChanged, this, &HostDialog::onIdentityChanged);
    connect(_hostname, &QLineEdit::textChanged, this, &HostDialog::onIdentityChanged);
    for (QLineEdit *edit : {_port, _username, _password})
        connect(edit, &QLineEdit::textChanged, this, &HostDialog::onSettingsChanged);
    connect(_authType, &QComboBox::currentIndexChanged, this, [this] {
        clearTestDisplay();
        _sshTested = false;
        render();
    });
    connect(_keys, &QComboBox::currentIndexChanged, this, [this] {
        clearTestDisplay();
        _sshTested = false;
        render();
    });
    // Switching either kind on or off voids the test for both, since the request carries the SFTP
    // choice and the two share one tested flag.
    for (QCheckBox *toggle : {_ssh, _sftp})
        connect(toggle, &QCheckBox::toggled, this, [this] {
            clearTestDisplay();
            _sshTested = false;
            render();
        });
    // activated fires for a choice made by the user, not for changes made in code. The manual
    // entry and machines without an address carry no text, so the typed hostname stays. Setting an
    // address that differs fires textChanged, which drops an earlier test.
    connect(_machines, &QComboBox::activated, this, [this](int index) {
        const QString address = _machines->itemData(index).toString();
        if (!address.isEmpty())
            _hostname->setText(address);
    });
    connect(_addGroup, &QPushButton::clicked, this,
            [this] { _tasks.start(addGroupTask(), QStringLiteral("hosts"), QStringLiteral("hosts.addGroupFromDialog")); });
    connect(_test, &QPushButton::clicked, this, &HostDialog::testConnection);
    connect(_save, &QPushButton::clicked, this, &HostDialog::save);
    render();
}

// Fills the choices from the current app state and selects what the edited host has. Mobile
// machines are left out here, and save() refuses their addresses when typed by hand.
void HostDialog::fillLists()
{
    const AppLocalizations &t = l10n();
    _machines->clear();
    _machines->addItem(t.enterManually());
    for (const Machine &machine : _d.machines.state())
        if (!isMobileMachine(machine))
            _machines->addItem(machineEntry(machine), machine.ipAddresses.value(0));
    // Both blockers last until the function returns, so selecting the stored values never looks
    // like a change of login, which would discard the tested state.
    const QSignalBlocker quietAuth(_authType);
    _authType->setCurrentIndex(_host && _host->authType == kKey ? 1 : 0);
    const QSignalBlocker quietKeys(_keys);
    _keys->clear();
    // This first entry has no data, which chosenKeyId() reads as "no key chosen". It stays
    // selected if the host's key is not in the list.
    _keys->addItem(t.selectKey());
    for (const SshKey &key : _d.lists.keys().state()) {
        _keys->addItem(key.name, key.id);
        if (_host && _host->keyId == key.id)
            _keys->setCurrentIndex(_keys->count() - 1);
    }
    fillGroups(_host ? _host->groupId : std::nullopt);
}

// Rebuilds the list and selects the given group. Without one, or with an id not in the list, the
// first entry stays current; it has no data and is saved as a null group. No handler watches this
// list, so changing the group needs no new test.
void HostDialog::fillGroups(std::optional<qint64> choose)
{
    _groups->clear();
    _groups->addItem(l10n().noGroup());
    for (const HostGroup &group : _d.lists.groups().state()) {
        _groups->addItem(group.name, group.id);
        if (choose == group.id)
            _groups->setCurrentIndex(_groups->count() - 1);
    }
}

FormField *HostDialog::field(const QString &name) const
{
    return _fields.value(name);
}

QString HostDialog::authType() const
{
    return _authType->currentData().toString();
}

std::optional<qint64> HostDialog::chosenKeyId() const
{
    const QVariant id = _keys->currentData();
    return id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
}

// Text that is not a number gives 22, so "2222" yields 2222 and "abc" yields 22. The range is not
// checked here; validate() does that, and rejects unparsable text, whenever a connection kind is
// on.
int HostDialog::portNumber() const
{
    bool ok = false;
    const int port = _port->text().trimmed().toInt(&ok);
    return ok ? port : 22;
}

// Looks for a sealed blob at the SSH connection or at the top level, without opening it.
// validate() uses this to accept an empty password field on an edited host.
bool HostDialog::storedPasswordExists() const
{
    return _host && (hasText(_host->connections().ssh.encryptedBlob) || hasText(_host->encryptedBlob));
}

// The version moves on even when there is nothing to clear: while a test runs its results are
// already reset, and the version is then the only sign that the settings changed. The label is
// wired here too, so renaming a host also drops a passed test.
void HostDialog::onIdentityChanged()
{
    ++_settingsVersion;
    if (_result || _shownOs || _message || _testedAt || _sshTested) {
        clearTestDisplay();
        _sshTested = false;
    }
    render();
}

// Serves port, username and password. It clears the display only when a passed test or a message
// is there, but moves the version on at every edit, so a running test still notices.
void HostDialog::onSettingsChanged()
{
    ++_settingsVersion;
    if (_sshTested || _message) {
        clearTestDisplay();
        _sshTested = false;
    }
    render();
}

// Leaves _sshTested alone and draws nothing; callers reset the flag and call render() themselves.
// The version may go up twice for one edit, which is harmless because it is only compared for
// equality.
void HostDialog::clearTestDisplay()
{
    ++_settingsVersion;
    _result.reset();
    _shownOs.reset();
    _shownVersion.reset();
    _testedAt.reset();
    _message.reset();
}

void HostDialog::setMessage(const std::optional<QString> &message)
{
    _message = message;
    render();
}

// Draws the whole state anew, so code that changes a flag or a shown value must call it
// afterwards. The status follows a fixed priority: a running test, then a known system, then a
// message, then the hint to test first.
void HostDialog::render()
{
    const AppLocalizations &t = l10n();
    const bool key = authType() == kKey;
    // A key host may also keep a password, for servers that want both
    // ("AuthenticationMethods publickey,password").
    _passwordRow->setLabel(key ? t.passwordOptionalWithKey() : t.password());
    _keyRow->setVisible(key);
    const QString tested = t.tested();
    const QString needsTest = t.needsTest();
    const QString disabled = t.disabled();
    // Both labels follow the single tested flag. With SSH on, SFTP off and no test yet, they read
    // "needs test" and "disabled".
    _sshState->setText(!_ssh->isChecked() ? disabled : _sshTested ? tested : needsTest);
    _sftpState->setText(!_sftp->isChecked() ? disabled : _sshTested ? tested : needsTest);
    QColor color = palette().color(QPalette::PlaceholderText);
    if (_testing) {
        _status->setText(t.testingSshConnectionAndDetectingOs());
    } else if (_shownOs) {
        // Also reached for an untouched host, from its stored system. The notice below needs a
        // _result, so it appears only after a test in this dialog.
        QString text = t.hostTestSuccessful(*_shownOs);
        if (_shownVersion && !_shownVersion->isEmpty())
            text += QStringLiteral(" · ") + *_shownVersion;
        // The server's pre-login notice, as OpenSSH shows it before the login.
        if (_result && !_result->banner.trimmed().isEmpty())
            text += QStringLiteral("\n\n") + t.hostServerNotice(_result->banner.trimmed());
        _status->setText(text);
        color = StatusText::successColor();
    } else if (_message) {
        _status->setText(*_message);
        color = StatusText::errorColor();
    } else {
        _status->setText(t.hostTestBeforeSaving());
    }
    // The colour is set again on every call, so the red of an error does not stay on the next
    // neutral text.
    QPalette statusPalette = _status->palette();
    statusPalette.setColor(QPalette::WindowText, color);
    _status->setPalette(statusPalette);
    // Taken before the buttons are disabled, because Qt moves the focus off a widget that becomes
    // disabled. The held() check matters as render() can run several times during one task, for
    // example on edits.
    if (busy() && !_focusHold.held())
        _focusHold.hold();
    _test->setText(_testing ? t.testing() : t.test());
    _test->setEnabled(!_testing && !_saving);
    _save->setText(_saving ? t.saving() : t.save());
    _save->setEnabled(!_testing && !_saving && (_ssh->isChecked() || _sftp->isChecked()) && _sshTested);
    (_save->isEnabled() ? _save : _test)->setDefault(true);
    // Released only after the buttons have their final state, since a disabled button cannot take
    // the focus. After a passed test it goes to Save, otherwise to Test.
    if (!busy())
        _focusHold.release(_save->isEnabled() ? _save : _test);
}

// Qt calls this for Tab and also when the focused widget becomes disabled. Returning true reports
// the move as handled, so the focus does not wander to another field.
bool HostDialog::focusNextPrevChild(bool next)
{
    if (_focusHold.claim())
        return true;
    return QDialog::focusNextPrevChild(next);
}

// Runs all checks without stopping at the first failure, so the errors show together and those of
// corrected fields vanish. Label and hostname are required in any case; the login fields and port
// only matter while SSH or SFTP is on.
bool HostDialog::validate()
{
    const AppLocalizations &t = l10n();
    const auto check = [this](const QString &name, bool failed, const QString &error) {
        _fields.value(name)->setError(failed ? std::optional<QString>(error) : std::nullopt);
        return !failed;
    };
    bool valid = check(QStringLiteral("label"), _label->text().trimmed().isEmpty(), t.serverNameRequired());
    valid &= check(QStringLiteral("hostname"), _hostname->text().trimmed().isEmpty(), t.hostnameRequired());
    const bool connections = _ssh->isChecked() || _sftp->isChecked();
    bool portOk = false;
    const int port = _port->text().trimmed().toInt(&portOk);
    valid &= check(QStringLiteral("username"), connections && _username->text().trimmed().isEmpty(),
                   t.usernameRequired());
    valid &= check(QStringLiteral("key"), connections && authType() == kKey && !chosenKeyId(), t.selectSshKey());
    valid &= check(QStringLiteral("password"),
                   connections && authType() == kPassword && _password->text().isEmpty() && !storedPasswordExists(),
                   t.passwordRequired());
    // Accepts 1 to 65535: "0", "65536", "abc" and an empty field all fail.
    valid &= check(QStringLiteral("port"), connections && (!portOk || port < 1 || port > 65535), t.validPortRequired());
    return valid;
}

// Hostname and username are trimmed, but the password is taken as typed because spaces may belong
// to it. With key authentication an empty password field leaves the password unset, and a typed
// one goes along with the key.
HostTestRequest HostDialog::baseRequest() const
{
    HostTestRequest request;
    request.hostname = _hostname->text().trimmed();
    request.port = portNumber();
    request.username = _username->text().trimmed();
    if (authType() == kPassword || !_password->text().isEmpty())
        request.password = _password->text();
    request.sftp = _sftp->isChecked();
    return request;
}

void HostDialog::testConnection()
{
    if (busy() || !validate())
        return;
    if (!_ssh->isChecked() && !_sftp->isChecked()) {
        setMessage(l10n().enableOneConnectionType());
        return;
    }
    // Set before the task starts, so a second press finds busy() true and returns. The old results
    // go now, which lets the status show the running test.
    _testing = true;
    _message.reset();
    _result.reset();
    _shownOs.reset();
    _shownVersion.reset();
    _testedAt.reset();
    render();
    _tasks.start(testTask(), QStringLiteral("hosts"), QStringLiteral("hosts.testConnection"));
}

// The login on screen; for key authentication the chosen key is read afresh and its
// private part goes into the request.
QCoro::Task<HostTestRequest> HostDialog::loginRequest()
{
    // Used by both test and save, so they build the login the same way. The fields and the key
    // choice are read before the first co_await; edits made while the key loads do not get into
    // this request.
    HostTestRequest request = baseRequest();
    if (authType() != kKey)
        co_return request;
    const std::optional<qint64> keyId = chosenKeyId();
    if (!keyId)
        throw StateError(FailureKind::SelectSshKey, QStringLiteral("Select an SSH key."));
    const SshKey key = co_await _d.lists.keys().getById(*keyId);
    // A key entry may come without its private part, and such a key can neither log in nor be
    // sealed, so this stops before a connection is tried.
    if (!key.privateKey || key.privateKey->isEmpty())
        throw StateError(FailureKind::SelectedSshKeyMissingPrivateKey, QStringLiteral("Selected SSH key is missing private key data."));
    request.privateKey = key.privateKey;
    request.passphrase = key.passphrase;
    co_return request;
}

QCoro::Task<> HostDialog::testTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    // Remembers what is being tested. If this is 7 and the port is edited during the test, the
    // version becomes 8, the result is dropped and the status returns to the hint to test first.
    const quint64 version = _settingsVersion;
    QStringList lines;
    try {
        const HostTestRequest request = co_await guard(loginRequest());
        const HostKeyPrompter prompter = hostKeyDialogPrompter(this);
        const SshClient::LoginPrompter askLogin = loginDialogPrompter(this);
        HostTestResult result = co_await guard(_d.hostTest.test(request, prompter, askLogin));
        if (version == _settingsVersion) {
            _result = result;
            _shownOs = result.os;
            _shownVersion = result.version;
            _sshTested = true;
            _testedAt = QDateTime::currentDateTime();
        }
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("hosts"), QStringLiteral("hosts.testConnection"),
                      {{QStringLiteral("host_id"), _host ? QVariant(_host->id) : QVariant()}});
        // A cancelled scope means the dialog is going away, so the task ends without setting
        // members or drawing.
        if (guard.cancelled())
            co_return;
        lines.append(QStringLiteral("SSH/SFTP: ") + failureText(failure));
    }
    // A test that ends without an error also clears the message. The flag is reset on both paths,
    // or the buttons would stay disabled.
    _message = lines.isEmpty() ? std::nullopt : std::optional<QString>(lines.join(QLatin1Char('\n')));
    _testing = false;
    render();
}

void HostDialog::save()
{
    if (busy() || !validate())
        return;
    if (!_ssh->isChecked() && !_sftp->isChecked()) {
        setMessage(l10n().enableOneConnectionType());
        return;
    }
    // The Save button is disabled without a test, but save() is public and can be called directly,
    // so the rule is enforced here as well.
    if (!_sshTested) {
        setMessage(l10n().hostTestNeeded());
        return;
    }
    const QString hostname = _hostname->text().trimmed();
    // Compares the typed address with all addresses of a mobile machine, not just the first one
    // that its entry shows.
    for (const Machine &machine : _d.machines.state())
        if (isMobileMachine(machine) && machine.ipAddresses.contains(hostname)) {
            showMobileBlocked(machineEntry(machine));
            return;
        }
    _saving = true;
    render();
    _tasks.start(saveTask(), QStringLiteral("hosts"),
                 _host ? QStringLiteral("hosts.updateDialog") : QStringLiteral("hosts.createDialog"));
}

void HostDialog::showMobileBlocked(const QString &device)
{
    // open() returns at once, so the box has to outlive this function; it lives on the heap and
    // deletes itself when closed.
    auto *dialog = new QMessageBox(QMessageBox::NoIcon, l10n().cannotConnectToMobileDevice(),
                                   l10n().mobileDeviceCannotBeAdded(device), QMessageBox::NoButton, this);
    dialog->setObjectName(QStringLiteral("mobileBlockedDialog"));
    dialog->addButton(l10n().close(), QMessageBox::AcceptRole);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Works out the sealed login, builds the JSON body and sends it. A failure at any step leaves the
// dialog open with the fields as they are, so the user can correct them and try again.
QCoro::Task<> HostDialog::saveTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    const QString operation = _host ? QStringLiteral("hosts.updateDialog") : QStringLiteral("hosts.createDialog");
    try {
        const int port = portNumber();
        const QString username = _username->text().trimmed();
        const QString type = authType();
        const std::optional<qint64> groupId =
            _groups->currentData().isValid() ? std::optional<qint64>(_groups->currentData().toLongLong()) : std::nullopt;
        const QDateTime now = QDateTime::currentDateTime();
        const QString testedAtText = _testedAt ? _testedAt->toUTC().toString(Qt::ISODateWithMs) : QString();

        // The triple kept from the edited host: the SSH connection's, else the top level's.
        std::optional<QString> blob, nonce, sealedKey;
        if (_host) {
            const HostSshConnection ssh = _host->connections().ssh;
            blob = ssh.encryptedBlob ? ssh.encryptedBlob : _host->encryptedBlob;
            nonce = ssh.nonce ? ssh.nonce : _host->nonce;
            sealedKey = ssh.encryptedHostKey ? ssh.encryptedHostKey : _host->encryptedHostKey;
        }
        // If only the colour of a password host is edited, the password field is empty and all
        // three stored parts exist, so they are sent back unchanged and the vault may stay locked.
        // A typed password, key authentication or a missing part leads to fresh sealing.
        const bool keepStored = blob && nonce && sealedKey && type == kPassword && _password->text().isEmpty();
        if (!keepStored) {
            // Checked before the key is read and the crypto service is awaited, so a locked vault
            // fails early. Sealing itself takes just the public key.
            const std::optional<QString> publicKey = _d.vault.state().publicKey();
            if (!_d.vault.state().isUnlocked() || !publicKey || publicKey->isEmpty())
                throw StateError(FailureKind::UnlockVaultBeforeSavingHosts, QStringLiteral("Unlock your vault before saving hosts."));
            // The login is built anew, with the key read again, and compared with the one tested.
            // Without a _result, as for an untouched host with a stored pass, there is nothing to
            // compare and the check is skipped.
            const HostTestRequest request = co_await guard(loginRequest());
            // What is sealed must be what a test in this dialog proved.
            if (_result && !_result->testedFor(request))
                throw StateError(FailureKind::HostTestNeeded, QStringLiteral("Test the host connection before saving."));
            SodiumCryptoService *crypto = co_await guard(_d.crypto.get());
            // Parts that do not apply are sealed as null: a password login has a null private key
            // and passphrase.
            const QJsonObject secrets{{QStringLiteral("password"), orNull(request.password)},
                                      {QStringLiteral("privateKey"), orNull(request.privateKey)},
                                      {QStringLiteral("passphrase"), orNull(request.passphrase)}};
            const EncryptedHostCredentials sealed = crypto->encryptHostCredentials(secrets, *publicKey);
            blob = sealed.encryptedBlob;
            nonce = sealed.nonce;
            sealedKey = sealed.encryptedHostKey;
        }

        // key_id stays null even for key authentication, because the key's private part is inside
        // the sealed blob. The status can be a fixed "success" since save() refuses an untested
        // host. Without a test time in this dialog, the connection keeps its stored one.
        QJsonObject ssh{
            {QStringLiteral("enabled"), _ssh->isChecked()},
            {QStringLiteral("port"), port},
            {QStringLiteral("username"), username},
            {QStringLiteral("auth_type"), type},
            {QStringLiteral("key_id"), QJsonValue::Null},
            {QStringLiteral("encrypted_blob"), orNull(blob)},
            {QStringLiteral("nonce"), orNull(nonce)},
            {QStringLiteral("encrypted_host_key"), orNull(sealedKey)},
            {QStringLiteral("last_tested_at"),
             _testedAt ? QJsonValue(testedAtText)
                       : orNull(_host ? _host->connections().ssh.test.lastTestedAt : std::nullopt)},
            {QStringLiteral("last_test_status"), QStringLiteral("success")},
            {QStringLiteral("last_test_message"), QJsonValue::Null},
        };
        // Has no port, username or secrets of its own; use_ssh_settings points to those of the SSH
        // connection.
        const QJsonObject sftp{
            {QStringLiteral("enabled"), _sftp->isChecked()},   {QStringLiteral("use_ssh_settings"), true},
            {QStringLiteral("root_path"), QStringLiteral("/")}, {QStringLiteral("allow_upload"), false},
            {QStringLiteral("allow_download"), true},
        };
        const std::optional<QString> os = _shownOs ? _shownOs : (_host ? _host->remoteOs : std::nullopt);
        // The version follows the source of the system name. If a new test finds a system but no
        // version, null is saved rather than the stored version, which might belong to another
        // system.
        const std::optional<QString> version =
            _shownOs ? _shownVersion : (_host ? _host->remoteOsVersion : std::nullopt);
        // Port, username, authentication type and sealed login are repeated here and in the SSH
        // connection, so a change to one place must be made in both. The password is an explicit
        // null: the secret travels only in the sealed blob. Here a missing test time becomes the
        // current time, unlike in the connection.
        QJsonObject body{
            {QStringLiteral("label"), _label->text().trimmed()},
            {QStringLiteral("hostname"), _hostname->text().trimmed()},
            {QStringLiteral("port"), port},
            {QStringLiteral("username"), username},
            {QStringLiteral("auth_type"), type},
            {QStringLiteral("group_id"), groupId ? QJsonValue(*groupId) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("color"), _colors->chosen()},
            {QStringLiteral("remote_os"), orNull(os)},
            {QStringLiteral("remote_os_version"), orNull(version)},
            {QStringLiteral("last_tested_at"), _testedAt ? testedAtText : now.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("last_test_error"), QJsonValue::Null},
            {QStringLiteral("password"), QJsonValue::Null},
            {QStringLiteral("key_id"), QJsonValue::Null},
            {QStringLiteral("encrypted_blob"), orNull(blob)},
            {QStringLiteral("nonce"), orNull(nonce)},
            {QStringLiteral("encrypted_host_key"), orNull(sealedKey)},
            {QStringLiteral("connections"), QJsonObject{{QStringLiteral("ssh"), ssh}, {QStringLiteral("sftp"), sftp}}},
        };
        if (_host)
            co_await _d.lists.hosts().update(_host->id, std::move(body));
        else
            co_await guard(_d.lists.hosts().create(std::move(body)));
        // Reached only if the update or create did not throw.
        accept();
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("hosts"), operation,
                      {{QStringLiteral("host_id"), _host ? QVariant(_host->id) : QVariant()}});
        if (guard.cancelled())
            co_return;
        // The toast is needed besides the message: after a passed test render() still shows the
        // detected system, which takes priority over _message.
        _message = failureText(failure);
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
    _saving = false;
    render();
}

// Ends without a change if the group dialog returns no group.
QCoro::Task<> HostDialog::addGroupTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<HostGroup> group = co_await guard(GroupDialog::ask(this, _d.lists.groups(), _d.settings, std::optional<HostGroup>()));
    if (!group)
        co_return;
    fillGroups(group->id);
    // The refilled list comes from the shared group state, which may not contain the new group
    // yet. In that case it is added by hand, so that it is selected either way.
    if (_groups->findData(group->id) < 0) {
        _groups->addItem(group->name, group->id);
        _groups->setCurrentIndex(_groups->count() - 1);
    }
}
