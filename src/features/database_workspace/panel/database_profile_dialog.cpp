/*
 * Lets the user add or edit a database profile, try the connection and store it. The constructor
 * fills the editors, buildBody() lays them out and registers them in _fields and _rules, and
 * resetParameters() adds the editors that depend on the engine. render() derives visibility,
 * enabled state and button texts from _engine, _saving, _testing and _testResult, so it has to
 * follow a change to any of them. Testing and saving take the same path: validate(), then
 * buildProfile(), then a coroutine started in _tasks that ends in render() or closes the dialog.
 */
#include "features/database_workspace/panel/database_profile_dialog.h"

#include "core/error_sink.h"
#include "features/database_services/selection/database_query_selection_service.h"
#include "features/database_workspace/panel/database_panel_style.h"
#include "inventory_ui/group_dialog.h"
#include "features/database_services/profiles/database_lists.h"
#include "inventory/account_lists.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"
#include "ui/themed_check_box.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <limits>

namespace form = database_profile_form;

namespace {

// The order here is the order in the engine box. Items carry the enum value as data, so reordering
// does not change which engine a choice means.
constexpr DatabaseEngine kEngines[] = {DatabaseEngine::mysql,  DatabaseEngine::postgresql, DatabaseEngine::oracle,
                                       DatabaseEngine::sqlServer, DatabaseEngine::sqlite, DatabaseEngine::redis,
                                       DatabaseEngine::mongodb};

QLabel *sectionTitle(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A missing port becomes an empty field rather than 0.
QString portText(std::optional<int> port)
{
    return port ? QString::number(*port) : QString();
}

// Parts are aligned to the top, so an error text that makes one field taller does not shift the
// input beside it. Stretches of 3 and 1 share the spare width three to one.
QWidget *row(const QList<QPair<QWidget *, int>> &parts)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (const auto &[widget, stretch] : parts)
        layout->addWidget(widget, stretch, Qt::AlignTop);
    return box;
}

// The field with a square browse button level with its input (not its label, nor its error
// text below), as the group's add button stands beside the group list.
QWidget *fieldWithBrowse(FormField *field, const QString &name, const std::function<void()> &browse)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setToolTip(l10n().browse());
    button->setProperty("buttonStyle", QStringLiteral("outlined"));
    button->setIcon(lineIcon(LineIcon::Folder, kDatabaseAccent, 16));
    button->setFixedSize(36, 36);
    // The button is also the context of the connection, so the callback cannot run after the
    // button is gone.
    QObject::connect(button, &QPushButton::clicked, button, browse);
    auto *place = new QWidget;
    auto *column = new QVBoxLayout(place);
    // The top margin is the height of the label row plus the gap below it: a label of 16 and a
    // spacing of 6 move the button down by 22, to the top of the input.
    column->setContentsMargins(0, field->labelRow()->sizeHint().height() + field->layout()->spacing(), 0, 0);
    column->addWidget(button);
    column->addStretch();
    return row({{field, 1}, {place, 0}});
}

} // namespace

// With a profile the dialog edits it, without one it creates a new one. The order of the steps
// matters: buildBody() makes the rows that render() shows or hides and the column that
// resetParameters() fills, so both must come after it. The signals are connected once the start
// values are in place.
DatabaseProfileDialog::DatabaseProfileDialog(DatabaseWorkspaceDependencies d, std::optional<DatabaseProfile> profile,
                                             QWidget *parent)
    : QDialog(parent), _d(d), _editing(std::move(profile)), _engineBox(new QComboBox), _name(new QLineEdit),
      _host(new QLineEdit), _port(new QLineEdit), _file(new QLineEdit), _username(new QLineEdit),
      _password(new QLineEdit), _initQueries(new QPlainTextEdit), _ssh(new ThemedCheckBox), _sshHost(new QLineEdit),
      _sshPort(new QLineEdit), _sshUsername(new QLineEdit), _sshAuth(new QComboBox), _sshPassword(new QLineEdit),
      _keyPath(new QLineEdit), _passphrase(new QLineEdit), _groups(new QComboBox), _newGroup(new QPushButton),
      _test(makeOutlinedButton()), _save(new QPushButton), _cancel(makeOutlinedButton()), _resultIcon(new QLabel),
      _result(new QLabel), _parametersTitle(nullptr), _parametersColumn(nullptr)
{
    setObjectName(QStringLiteral("databaseProfileDialog"));
    for (auto [editor, name] : {std::pair<QWidget *, const char *>{_name, "connectionName"}, {_host, "host"},
                                {_port, "port"}, {_file, "databaseFile"}, {_username, "username"},
                                {_password, "password"}, {_sshHost, "sshHost"}, {_sshPort, "sshPort"},
                                {_sshUsername, "sshUsername"}, {_sshPassword, "sshPassword"},
                                {_keyPath, "privateKeyFile"}, {_passphrase, "privateKeyPassphrase"}})
        editor->setObjectName(QLatin1String(name));
    const AppLocalizations &t = l10n();
    // Start values, before any listener is connected.
    const DatabaseProfile start = _editing.value_or(DatabaseProfile());
    // A new profile starts as MySQL; the port, the initialization queries and the parameters below
    // take their defaults from this choice, so it is set first.
    _engine = _editing ? start.engine : DatabaseEngine::mysql;
    _groupId = start.groupId;
    _name->setText(start.name);
    _host->setText(_editing ? start.host : QStringLiteral("127.0.0.1"));
    // A stored port wins; a profile without one is shown with the default of its engine.
    _port->setText(portText(start.port ? start.port : database_engine::defaultPort(_engine)));
    _file->setText(start.databaseFile.value_or(QString()));
    _username->setText(start.username);
    _password->setText(start.password.value_or(QString()));
    _initQueries->setPlainText(form::initQueriesText(_editing ? start.initQueries : form::defaultInitQueries(_engine)));
    // Without a stored tunnel the fields show the defaults of an empty DatabaseSshTunnel.
    const DatabaseSshTunnel tunnel = start.sshTunnel.value_or(DatabaseSshTunnel());
    _ssh->setChecked(tunnel.enabled);
    _sshHost->setText(tunnel.host);
    _sshPort->setText(QString::number(tunnel.port));
    _sshUsername->setText(tunnel.username);
    _sshPassword->setText(tunnel.password.value_or(QString()));
    _keyPath->setText(tunnel.privateKeyPath.value_or(QString()));
    _passphrase->setText(tunnel.privateKeyPassphrase.value_or(QString()));

    QVBoxLayout *layout = makeClosableDialogColumn(this, _editing ? t.editDatabase() : t.addDatabase(), 640,
                                                   lineIcon(LineIcon::Database, kDatabaseAccent, 20));
    // The frame helper makes the close button, so it is looked up by name. The result can be null,
    // which render() checks before using it.
    _close = findChild<QToolButton *>(QStringLiteral("dialogClose"));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildBody());
    scroll->setMinimumHeight(460);
    // The keyboard starts in the first field, not on the scroll area around the fields.
    scroll->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll, 1);
    // Only the parameters are passed as overrides; the defaults of the engine fill in whatever the
    // profile does not set.
    resetParameters(start.parameters);

    // The result has a line of its own: a server's version text is long and is read in full.
    auto *resultRow = new QHBoxLayout;
    resultRow->setSpacing(8);
    _resultIcon->setObjectName(QStringLiteral("testResultIcon"));
    resultRow->addWidget(_resultIcon, 0, Qt::AlignTop);
    _result->setObjectName(QStringLiteral("testResult"));
    _result->setTextFormat(Qt::PlainText);
    _result->setWordWrap(true);
    resultRow->addWidget(_result, 1);
    layout->addLayout(resultRow);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    _test->setObjectName(QStringLiteral("testButton"));
    _test->setIcon(lineIcon(LineIcon::Activity, kDatabaseAccent, 16));
    footer->addWidget(_test);
    footer->addStretch(1);
    _cancel->setObjectName(QStringLiteral("cancelButton"));
    _cancel->setText(plainLabel(t.cancel()));
    footer->addWidget(_cancel);
    _save->setObjectName(QStringLiteral("saveButton"));
    footer->addWidget(_save);
    // Enter in a field saves; the group button beside the fields never takes it.
    for (QPushButton *button : {_test, _cancel, _save, _newGroup})
        button->setAutoDefault(false);
    _save->setDefault(true);
    layout->addLayout(footer);

    // activated is sent for a choice by the user and not for setCurrentIndex(), so changeEngine()
    // can set the box without calling itself again.
    connect(_engineBox, &QComboBox::activated, this,
            [this](int index) { changeEngine(DatabaseEngine(_engineBox->itemData(index).toInt())); });
    connect(_ssh, &QCheckBox::toggled, this, &DatabaseProfileDialog::render);
    connect(_sshAuth, &QComboBox::activated, this, &DatabaseProfileDialog::render);
    connect(_groups, &QComboBox::activated, this, [this](int index) {
        // The "no group" item carries no data, so its invalid variant becomes an empty id.
        const QVariant id = _groups->itemData(index);
        _groupId = id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
    });
    connect(_newGroup, &QPushButton::clicked, this,
            [this] { _tasks.start(newGroupTask(), kDatabaseArea, QStringLiteral("databaseProfile.newGroup")); });
    connect(_test, &QPushButton::clicked, this, &DatabaseProfileDialog::testConnection);
    connect(_save, &QPushButton::clicked, this, &DatabaseProfileDialog::save);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Any change to the group list refills the box, also while the user is filling in the form;
    // the choice survives because it is kept in _groupId and not in the box.
    connect(&_d.databases.databaseGroups(), &Notifier::changed, this, &DatabaseProfileDialog::fillGroups);
    fillGroups();
    render();
    _engineBox->setFocus();
    // The group list as the cloud has it now, once the dialog is up.
    QTimer::singleShot(0, this, [this] {
        _tasks.start(_d.databases.databaseGroups().fetch(), kDatabaseArea, QStringLiteral("databaseProfile.fetchGroups"));
    });
}

// Builds the scrolled part of the dialog for all engines at once. Rows that apply to some engines
// or sign-in methods are kept in members, and render() shows the ones that fit, so text typed into
// a hidden row is not lost.
QWidget *DatabaseProfileDialog::buildBody()
{
    const AppLocalizations &t = l10n();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(10);
    column->addWidget(sectionTitle(t.databaseEngine()));
    _engineBox->setObjectName(QStringLiteral("database-engine-selector"));
    _engineBox->setPlaceholderText(t.selectDatabaseEngine());
    for (const DatabaseEngine engine : kEngines)
        _engineBox->addItem(lineIcon(LineIcon::Database, kDatabaseAccent, 16), database_engine::label(engine), int(engine));
    // _engine was set by the constructor, so the box opens on the engine of the edited profile.
    _engineBox->setCurrentIndex(_engineBox->findData(int(_engine)));
    column->addWidget(_engineBox);

    column->addWidget(sectionTitle(t.connectionDetails()));
    column->addWidget(addField(_name, {t.connectionName(), true, false, {}, {}, 100}));
    _fileRow = fieldWithBrowse(addField(_file, {t.databaseFile(), true}), QStringLiteral("browseDatabaseFile"),
                               [this] { pickFile(_file); });
    column->addWidget(_fileRow);
    _port->setInputMethodHints(Qt::ImhDigitsOnly);
    // The port rule asks for a required number from 1 to 65535. The host gets three parts of the
    // width and the port one.
    _addressRow = row({{addField(_host, {t.host(), true}), 3}, {addField(_port, {t.port(), true, true, 1, 65535}), 1}});
    column->addWidget(_addressRow);
    addRevealToggle(_password);
    _credentialsRow = row({{addField(_username, {t.username()}), 1}, {addField(_password, {t.password()}), 1}});
    column->addWidget(_credentialsRow);

    _parametersTitle = sectionTitle(t.connectionParameters());
    column->addWidget(_parametersTitle);
    // The parameters have a holder of their own, so resetParameters() can replace them without
    // disturbing the order of the fields around them.
    _parameters = new QWidget;
    _parametersColumn = new QVBoxLayout(_parameters);
    _parametersColumn->setContentsMargins(0, 0, 0, 0);
    _parametersColumn->setSpacing(10);
    column->addWidget(_parameters);

    _groups->setObjectName(QStringLiteral("groupList"));
    auto *groupField = new FormField(_groups);
    groupField->setLabel(t.group());
    _newGroup->setObjectName(QStringLiteral("newGroupButton"));
    _newGroup->setToolTip(t.addGroup());
    _newGroup->setProperty("buttonStyle", QStringLiteral("outlined"));
    _newGroup->setIcon(lineIcon(LineIcon::FolderPlus, kDatabaseAccent, 16));
    _newGroup->setFixedSize(36, 36);
    auto *groupRow = new QHBoxLayout;
    groupRow->addWidget(groupField, 1);
    // Aligned to the bottom because the label sits above the group box; this puts the button level
    // with the box.
    groupRow->addWidget(_newGroup, 0, Qt::AlignBottom);
    column->addLayout(groupRow);

    _ssh->setObjectName(QStringLiteral("sshTunnelSwitch"));
    _ssh->setText(plainLabel(t.connectThroughSshTunnel()));
    column->addWidget(_ssh);
    // Everything that belongs to the tunnel sits in one box, so the switch can hide it with a
    // single call.
    _sshBox = new QWidget;
    auto *ssh = new QVBoxLayout(_sshBox);
    ssh->setContentsMargins(0, 0, 0, 0);
    ssh->setSpacing(10);
    ssh->addWidget(row({{addField(_sshHost, {t.sshHost(), true}), 3},
                        {addField(_sshPort, {t.port(), true, true, 1, 65535}), 1}}));
    ssh->addWidget(addField(_sshUsername, {t.sshUsername(), true}));
    _sshAuth->setObjectName(QStringLiteral("sshAuthentication"));
    // The enum value travels as item data; render() and buildProfile() read it back from there,
    // not from the translated text.
    _sshAuth->addItem(t.password(), int(DatabaseSshAuthMethod::password));
    _sshAuth->addItem(t.privateKey(), int(DatabaseSshAuthMethod::privateKey));
    const DatabaseSshAuthMethod method =
        _editing && _editing->sshTunnel ? _editing->sshTunnel->authMethod : DatabaseSshAuthMethod::password;
    _sshAuth->setCurrentIndex(_sshAuth->findData(int(method)));
    auto *authField = new FormField(_sshAuth);
    authField->setLabel(t.authentication());
    ssh->addWidget(authField);
    addRevealToggle(_sshPassword);
    // This field and the key box below stand for the two sign-in methods. render() shows one of
    // them, and validate() skips the hidden one, so its required fields do not block a save.
    _passwordAuthBox = addField(_sshPassword, {t.sshPassword(), true});
    ssh->addWidget(_passwordAuthBox);
    addRevealToggle(_passphrase);
    _keyAuthBox = new QWidget;
    auto *key = new QVBoxLayout(_keyAuthBox);
    key->setContentsMargins(0, 0, 0, 0);
    key->setSpacing(10);
    key->addWidget(fieldWithBrowse(addField(_keyPath, {t.privateKeyFile(), true}), QStringLiteral("browsePrivateKey"),
                                   [this] { pickFile(_keyPath); }));
    key->addWidget(addField(_passphrase, {t.privateKeyPassphrase()}));
    ssh->addWidget(_keyAuthBox);
    column->addWidget(_sshBox);

    column->addWidget(sectionTitle(t.initializationQueries()));
    _initQueries->setObjectName(QStringLiteral("initQueries"));
    // Tab moves on to the next field instead of typing a tab character into the queries.
    _initQueries->setTabChangesFocus(true);
    // Room for five lines of text plus 16 pixels.
    _initQueries->setFixedHeight(_initQueries->fontMetrics().lineSpacing() * 5 + 16);
    auto *initField = new FormField(_initQueries);
    initField->setLabel(t.sqlExecutedAfterConnecting());
    // Entered in _fields but not in _rules: validate() treats each editor with a rule as a
    // QLineEdit, which this one is not.
    _fields.insert(_initQueries, initField);
    column->addWidget(initField);
    column->addStretch(1);
    return body;
}

// Puts an editor into a labelled field and registers both under the editor. Use it for a QLineEdit
// only, since validate() casts the editors in _rules to that type. The label is read before the
// rule is moved into the map.
FormField *DatabaseProfileDialog::addField(QWidget *editor, form::FieldRule rule)
{
    auto *field = new FormField(editor);
    field->setLabel(rule.label);
    _fields.insert(editor, field);
    _rules.insert(editor, std::move(rule));
    return field;
}

// Gives null for an editor that was never registered.
FormField *DatabaseProfileDialog::fieldOf(QWidget *editor) const
{
    return _fields.value(editor);
}

QWidget *DatabaseProfileDialog::parameterEditor(const QString &key) const
{
    return _parameterEditors.value(key);
}

// Rebuilds the parameter editors for the current _engine, which must be set before the call.
// Overrides win over defaults and may add keys: defaults a=1, b=2 with overrides b=5, c=3 give
// a=1, b=5, c=3.
void DatabaseProfileDialog::resetParameters(const QMap<QString, QString> &overrides)
{
    for (QWidget *editor : std::as_const(_parameterEditors)) {
        // The rule has to go together with the field: validate() looks up the field of each rule
        // and uses it without a null check.
        _rules.remove(editor);
        delete _fields.take(editor);
    }
    _parameterEditors.clear();
    _parameterValues = database_engine::defaultParameters(_engine);
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        _parameterValues.insert(it.key(), it.value());
    _parameterOrder = form::parameterOrder(_parameterValues);
    for (const QString &key : std::as_const(_parameterOrder)) {
        const form::ParameterRule rule = form::parameterRule(key, _engine);
        FormField *field = nullptr;
        if (!rule.choices.isEmpty()) {
            auto *box = new QComboBox;
            box->addItems(rule.choices);
            const QString value = _parameterValues.value(key);
            // A stored value outside the choices shows as the first one, while _parameterValues
            // keeps the stored value until the user picks another.
            box->setCurrentIndex(rule.choices.contains(value) ? int(rule.choices.indexOf(value)) : 0);
            connect(box, &QComboBox::activated, this, [this, key, box] { _parameterValues[key] = box->currentText(); });
            field = new FormField(box);
            field->setLabel(rule.label);
            // A choice box gets a field but no rule, as validate() expects line edits; picking
            // from a list needs no check of the text.
            _fields.insert(box, field);
            _parameterEditors.insert(key, box);
        } else {
            auto *edit = new QLineEdit(_parameterValues.value(key));
            edit->setPlaceholderText(rule.hint);
            if (rule.numeric)
                edit->setInputMethodHints(Qt::ImhDigitsOnly);
            // Numeric parameters have a lower bound of 0 and no upper bound; other parameters have
            // neither.
            field = addField(edit, {rule.label, rule.required, rule.numeric,
                                    rule.numeric ? std::optional<qint64>(0) : std::nullopt});
            _parameterEditors.insert(key, edit);
        }
        _parameterEditors.value(key)->setObjectName(key);
        field->setObjectName(QStringLiteral("parameter-") + key);
        _parametersColumn->addWidget(field);
    }
    // New editors join the end of the focus chain; Tab reaches them between the credentials and the group.
    QWidget *previous = _password;
    for (const QString &key : std::as_const(_parameterOrder)) {
        // Each call places one editor right after the previous one, so the loop has to walk in
        // display order: for keys a and b the chain becomes password, a, b.
        QWidget::setTabOrder(previous, _parameterEditors.value(key));
        previous = _parameterEditors.value(key);
    }
    // An engine without parameters shows neither the title nor the empty holder.
    _parametersTitle->setVisible(!_parameterOrder.isEmpty());
    _parameters->setVisible(!_parameterOrder.isEmpty());
}

// Line edits are read directly, so there is no listener to keep their values up to date. For a
// choice box the value comes from _parameterValues, which its activated handler maintains.
QString DatabaseProfileDialog::parameterValue(const QString &key) const
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(_parameterEditors.value(key)))
        return edit->text().trimmed();
    return _parameterValues.value(key).trimmed();
}

// Rebuilds the box from the present group list and selects the item that matches _groupId. If that
// group is not listed, "no group" stays selected but _groupId is left alone, so a later refill can
// still find it.
void DatabaseProfileDialog::fillGroups()
{
    // Clearing and refilling changes the current index several times; the blocker keeps those
    // steps from reaching listeners.
    const QSignalBlocker blocker(_groups);
    _groups->clear();
    _groups->addItem(l10n().noGroup());
    for (const DatabaseGroup &group : _d.databases.databaseGroups().state()) {
        _groups->addItem(group.name, group.id);
        if (_groupId == group.id)
            _groups->setCurrentIndex(_groups->count() - 1);
    }
}

// Replaces the port, the initialization queries and the parameters with the defaults of the new
// engine, including anything typed there. Name, host, user name and password stay.
void DatabaseProfileDialog::changeEngine(DatabaseEngine engine)
{
    // Picking the same engine again must not throw away what the user has typed.
    if (engine == _engine)
        return;
    _engine = engine;
    _engineBox->setCurrentIndex(_engineBox->findData(int(engine)));
    _port->setText(portText(database_engine::defaultPort(engine)));
    _initQueries->setPlainText(form::initQueriesText(form::defaultInitQueries(engine)));
    resetParameters({});
    // SQLite opens a file, so there is no server to tunnel to. Unticking sends toggled and thereby
    // runs render() once already; the call at the end also takes in the cleared test result.
    if (engine == DatabaseEngine::sqlite)
        _ssh->setChecked(false);
    // The last result was for the previous engine and says nothing about this one.
    _testResult.reset();
    render();
}

// Brings the widgets in line with the state and can be called at any time after buildBody(). It
// leaves the contents of the input fields alone, so repeated calls cost the user nothing.
void DatabaseProfileDialog::render()
{
    const AppLocalizations &t = l10n();
    const bool sqlite = _engine == DatabaseEngine::sqlite;
    _name->setPlaceholderText(t.connectionNameExample(database_engine::label(_engine)));
    _fileRow->setVisible(sqlite);
    _addressRow->setVisible(!sqlite);
    _credentialsRow->setVisible(!sqlite);
    _ssh->setVisible(!sqlite);
    _sshBox->setVisible(!sqlite && _ssh->isChecked());
    const bool keyAuth = _sshAuth->currentData().toInt() == int(DatabaseSshAuthMethod::privateKey);
    // Both boxes lie inside _sshBox, so this choice shows only while the tunnel box itself is
    // visible.
    _passwordAuthBox->setVisible(!keyAuth);
    _keyAuthBox->setVisible(keyAuth);
    // These controls are off during a save but stay usable during a test.
    for (QWidget *control : std::initializer_list<QWidget *>{_engineBox, _groups, _newGroup, _cancel, _close})
        if (control)
            control->setEnabled(!_saving);
    // A test cannot start during a save or another test, whereas a running test does not keep the
    // user from saving.
    _test->setEnabled(!_saving && !_testing);
    _test->setText(plainLabel(_testing ? t.testing() : t.test()));
    _save->setEnabled(!_saving);
    _save->setText(plainLabel(_saving ? t.saving() : t.save()));
    // Before the first test, and while one is running, there is no result and the line is hidden.
    _resultIcon->setVisible(_testResult.has_value());
    _result->setVisible(_testResult.has_value());
    if (_testResult) {
        const QColor color(_testResult->success ? QStringLiteral("#22C55E") : QStringLiteral("#EF4444"));
        _resultIcon->setPixmap(
            lineIcon(_testResult->success ? LineIcon::CheckCircle : LineIcon::Warning, color, 16).pixmap(16, 16));
        _result->setText(_testResult->message);
        _result->setToolTip(plainToolTip(_testResult->message));
        _result->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    }
}

// Checks each editor that has a rule and shows the outcome at its field. The loop does not stop at
// the first error, so the user sees all of them at once.
bool DatabaseProfileDialog::validate()
{
    bool valid = true;
    for (auto it = _rules.begin(); it != _rules.end(); ++it) {
        FormField *field = _fields.value(it.key());
        // isVisibleTo() asks whether the field would show if the dialog did, counting hidden rows
        // in between. With SQLite the address row is hidden, so an empty host is no error, and an
        // old error there is cleared.
        if (!field->isVisibleTo(this)) {
            field->setError(std::nullopt);
            continue;
        }
        const std::optional<QString> error =
            form::fieldError(static_cast<QLineEdit *>(it.key())->text(), it.value());
        field->setError(error);
        valid = valid && !error;
    }
    return valid;
}

// Turns the form into a profile; test and save both call it after validate(). It starts from the
// edited profile, so values the form does not offer are carried over, and a new profile gets its
// id and times here.
DatabaseProfile DatabaseProfileDialog::buildProfile() const
{
    DatabaseProfile profile = _editing.value_or(DatabaseProfile());
    if (!_editing) {
        profile.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        profile.createdAt = QDateTime::currentDateTime();
        profile.lastOpenedAt = profile.createdAt;
    }
    profile.engine = _engine;
    profile.name = _name->text().trimmed();
    // Details of the other kind of connection are cleared, so a profile switched to SQLite keeps
    // no host, login or tunnel from before.
    if (_engine == DatabaseEngine::sqlite) {
        profile.host.clear();
        profile.port.reset();
        profile.databaseFile = _file->text().trimmed();
        profile.username.clear();
        profile.password.reset();
        profile.sshTunnel.reset();
    } else {
        profile.host = _host->text().trimmed();
        // The text is parsed as a 64-bit number and its range checked before the cast, because a
        // larger value would not survive the narrowing to int.
        const std::optional<qint64> port = form::parseInteger(_port->text().trimmed());
        profile.port = port && *port >= std::numeric_limits<int>::min() && *port <= std::numeric_limits<int>::max()
                           ? std::optional<int>(int(*port))
                           : std::nullopt;
        profile.databaseFile.reset();
        profile.username = _username->text().trimmed();
        // Passwords and the passphrase are taken as typed, unlike the other fields, since a space
        // at either end may belong to them.
        profile.password = _password->text();
        // The tunnel starts out empty, so only the secrets of the chosen method are stored: going
        // from key to password drops the key path and passphrase. It is stored even when switched
        // off, which keeps its settings for later.
        DatabaseSshTunnel tunnel;
        tunnel.enabled = _ssh->isChecked();
        tunnel.host = _sshHost->text().trimmed();
        tunnel.username = _sshUsername->text().trimmed();
        const std::optional<qint64> sshPort = form::parseInteger(_sshPort->text().trimmed());
        // With the tunnel off, its fields are hidden and were not validated, so the port may hold
        // anything: 2222 stays, 70000 becomes 22.
        tunnel.port = sshPort && *sshPort >= 0 && *sshPort <= 65535 ? int(*sshPort) : 22;
        tunnel.authMethod = DatabaseSshAuthMethod(_sshAuth->currentData().toInt());
        if (tunnel.authMethod == DatabaseSshAuthMethod::password) {
            tunnel.password = _sshPassword->text();
        } else {
            tunnel.privateKeyPath = _keyPath->text().trimmed();
            tunnel.privateKeyPassphrase = _passphrase->text();
        }
        profile.sshTunnel = tunnel;
    }
    // Refilled from the current keys alone, so parameters of a previously chosen engine do not
    // linger.
    profile.parameters.clear();
    for (const QString &key : _parameterOrder)
        profile.parameters.insert(key, parameterValue(key));
    profile.initQueries.clear();
    // The editor holds all queries as one text; splitting it for the chosen engine gives one entry
    // per statement again.
    for (const DatabaseStatement &statement : DatabaseQuerySelectionService().split(_engine, _initQueries->toPlainText()))
        profile.initQueries.append(statement.sql);
    profile.groupId = _groupId;
    // The form knows just the group id. A name and colour carried over from the edited profile
    // could belong to a different group by now.
    profile.groupName.reset();
    profile.groupColor.reset();
    return profile;
}

// open() returns at once and the choice arrives through fileSelected. Cancelling sends no such
// signal, so the text stays as it was. The chooser deletes itself on closing, and with target as
// context the handler cannot outlive the field it writes to.
void DatabaseProfileDialog::pickFile(QLineEdit *target)
{
    QPointer<QFileDialog> chooser = new QFileDialog(this);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::fileSelected, target, [target](const QString &path) { target->setText(path); });
    chooser->open();
}

// Qt asks for the next child when the widget with the focus gets disabled, as happens to the
// pressed button in render(). While the hold claims the request, answering true without moving
// anything keeps the focus from jumping to another field.
bool DatabaseProfileDialog::focusNextPrevChild(bool next)
{
    if (_focusHold.claim())
        return true;
    return QDialog::focusNextPrevChild(next);
}

// Tests the form as it stands, without saving it. The hold must come before render(), which
// disables the button and so triggers the focus move.
void DatabaseProfileDialog::testConnection()
{
    if (_testing || !validate())
        return;
    _focusHold.hold();
    _testing = true;
    _testResult.reset();
    render();
    // The profile is built before the task starts, so typing during the test does not change what
    // is being tested.
    _tasks.start(testTask(buildProfile()), kDatabaseArea, QStringLiteral("databaseProfile.test"));
}

// The profile is taken by value because the coroutine goes on after testConnection() has returned.
QCoro::Task<> DatabaseProfileDialog::testTask(DatabaseProfile profile)
{
    const TaskScope::Guard guard = _tasks.guard();
    // The service lives in the coroutine frame and so lasts across the wait below.
    const DatabaseConnectionTestService tests{DatabaseRuntimeService(&_d.knownHosts)};
    DatabaseConnectionTestResult result;
    try {
        result = co_await guard(tests.test(std::move(profile)));
    } catch (const std::exception &error) {
        // The service answers expected failures itself; anything else still ends the test.
        reportFailure(error, kDatabaseArea, QStringLiteral("databaseProfile.test"));
        result = {false, failureText(error)};
    }
    // Success and failure both arrive here. The flag is cleared before render(), which would
    // otherwise leave the button disabled.
    _testing = false;
    _testResult = result;
    render();
    // Released after render(), when the button is enabled again; a disabled widget cannot take the
    // focus.
    _focusHold.release(nullptr);
}

// Takes the same steps as testConnection(), with _saving barring a second save while one is
// running.
void DatabaseProfileDialog::save()
{
    if (_saving || !validate())
        return;
    _focusHold.hold();
    _saving = true;
    render();
    _tasks.start(saveTask(buildProfile()), kDatabaseArea,
                 _editing ? QStringLiteral("databaseProfile.update") : QStringLiteral("databaseProfile.create"));
}

// Stores the profile and closes the dialog on success. After a failure the dialog stays open with
// everything the user typed, ready for another try.
QCoro::Task<> DatabaseProfileDialog::saveTask(DatabaseProfile profile)
{
    const TaskScope::Guard guard = _tasks.guard();
    const QString operation = _editing ? QStringLiteral("databaseProfile.update") : QStringLiteral("databaseProfile.create");
    try {
        DatabaseProfile stored = co_await guard(_d.databases.databaseProfiles().upsert(std::move(profile)));
        // Keeps the profile as upsert() returned it, not as it was sent. It is set before
        // accept(), so it is in place for whoever reacts to the dialog closing.
        _saved = std::move(stored);
        _saving = false;
        accept();
        // Nothing after accept() may go on to the failure steps below, which are meant for a
        // dialog that stays open.
        co_return;
    } catch (const std::exception &error) {
        // A cancelled task ends here, with no report, toast or redraw.
        if (guard.cancelled())
            co_return;
        reportFailure(error, kDatabaseArea, operation);
        AppToast::error(this, _d.settings.state(), failureText(error));
    }
    // Reached after a failure only; it makes the buttons usable again before the focus hold is
    // released.
    _saving = false;
    render();
    _focusHold.release(nullptr);
}

// Asks for a new group and selects it in the form. If the group dialog gives none, the earlier
// choice stays.
QCoro::Task<> DatabaseProfileDialog::newGroupTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<DatabaseGroup> group =
        co_await guard(GroupDialog::ask(this, _d.databases.databaseGroups(), _d.settings, std::optional<DatabaseGroup>(), kDatabaseArea));
    if (!group)
        co_return;
    // The id has to be set before fillGroups(), which selects the item that matches it.
    _groupId = group->id;
    fillGroups();
}
