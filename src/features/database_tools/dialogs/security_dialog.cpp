/*
 * Runs two independent jobs in one window: the upper part shows a catalogue that arrives
 * asynchronously, the lower part composes one grant or revoke. The constructor puts a spinner into
 * _catalog, wires the form, and finally starts loadCatalog, which swaps the spinner for tabs or a
 * failure text. Form edits lead to changed() of the base class, for which buildSql, previewHint
 * and updateFields supply the content. _action and _privilege hold the choices of two boxes; the
 * principal, target and grant option are read from their widgets.
 */
#include "features/database_tools/dialogs/security_dialog.h"

#include "features/database_services/dialect/database_dialect_service.h"
#include "features/database_tools/dialogs/catalog_section_title.h"
#include "features/database_tools/dialogs/result_table.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/busy_spinner.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"
#include "ui/themed_check_box.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

// _privilege starts as the engine's first privilege, which is also the first item of the box
// filled from the same list, so both agree before the user chooses. It is empty if the engine
// lists none.
SecurityDialog::SecurityDialog(DatabaseEngine engine, TableRefMaker tableRef,
                               QCoro::Task<QList<DatabaseInspectionSection>> catalog, QWidget *parent)
    : StatementDialog(parent)
    , _engine(engine)
    , _tableRef(std::move(tableRef))
    , _privilege(DatabaseDialectService(engine).grantPrivileges().value(0))
    , _catalog(new QWidget)
    , _actionBox(new QComboBox)
    , _principal(new QLineEdit)
    , _privilegeBox(new QComboBox)
    , _target(new QLineEdit)
    , _grantOption(new ThemedCheckBox)
    , _primary(makePrimaryButton(QString()))
{
    QVBoxLayout *column = makeClosableDialogColumn(this, l10n().usersPermissions(), 980,
                                                   lineIcon(LineIcon::ShieldCheck, palette().color(QPalette::WindowText)));
    setFixedHeight(720);
    _catalog->setObjectName(QStringLiteral("catalog"));
    // The fixed height keeps the form below from moving when the spinner gives way to the
    // catalogue.
    _catalog->setFixedHeight(355);
    auto *catalogLayout = new QVBoxLayout(_catalog);
    catalogLayout->setContentsMargins(0, 0, 0, 0);
    catalogLayout->addWidget(new BusySpinner(28, _catalog), 0, Qt::AlignCenter);
    column->addWidget(_catalog);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(makeCaption(l10n().permissionChange()));
    auto *row = new QHBoxLayout;
    _actionBox->setObjectName(QStringLiteral("action"));
    _actionBox->addItem(l10n().grant(), int(DatabasePermissionAction::grant));
    _actionBox->addItem(l10n().revoke(), int(DatabasePermissionAction::revoke));
    _actionBox->setFixedWidth(130);
    auto *actionField = new FormField(_actionBox);
    actionField->setLabel(l10n().action());
    _principal->setObjectName(QStringLiteral("principal"));
    auto *principalField = new FormField(_principal);
    // A MySQL account is made of a user and a host, so the label asks for both.
    principalField->setLabel(engine == DatabaseEngine::mysql ? l10n().principalUserHost() : l10n().principal());
    _privilegeBox->setObjectName(QStringLiteral("privilege"));
    _privilegeBox->addItems(DatabaseDialectService(engine).grantPrivileges());
    _privilegeBox->setFixedWidth(165);
    auto *privilegeField = new FormField(_privilegeBox);
    privilegeField->setLabel(engine == DatabaseEngine::mongodb ? l10n().role()
                             : engine == DatabaseEngine::redis ? l10n().commandCategory()
                                                               : l10n().privilege());
    _target->setObjectName(QStringLiteral("target"));
    auto *targetField = new FormField(_target);
    targetField->setLabel(engine == DatabaseEngine::mongodb ? l10n().database()
                          : engine == DatabaseEngine::redis ? l10n().keyPattern()
                                                            : l10n().databaseObject());
    // MongoDB starts with the database that the reference rule fills in for an empty name, Redis
    // with the pattern that matches every key. Other engines start blank, as an object must be
    // named.
    if (engine == DatabaseEngine::mongodb)
        _target->setText(_tableRef(QString()).database.value_or(QString()));
    else if (engine == DatabaseEngine::redis)
        _target->setText(QStringLiteral("*"));
    row->addWidget(actionField);
    row->addWidget(principalField, 1);
    row->addWidget(privilegeField);
    row->addWidget(targetField, 1);
    bodyLayout->addLayout(row);
    _grantOption->setObjectName(QStringLiteral("grantOption"));
    _grantOption->setText(plainLabel(l10n().allowPrincipalGrantPermission()));
    bodyLayout->addWidget(_grantOption);
    bodyLayout->addWidget(_preview);
    bodyLayout->addWidget(_error);
    bodyLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    QPushButton *open = makeOutlinedButton(plainLabel(l10n().openCommand()));
    open->setObjectName(QStringLiteral("openCommand"));
    connect(open, &QPushButton::clicked, this, [this] { finish(false); });
    connect(_primary, &QPushButton::clicked, this, [this] { finish(true); });
    column->addLayout(makeFooter(this, open, {_primary}));

    connect(_actionBox, &QComboBox::activated, this,
            [this](int index) { setAction(DatabasePermissionAction(_actionBox->itemData(index).toInt())); });
    // buildSql reads _privilege and not the box, so the choice has to be copied before changed()
    // runs.
    connect(_privilegeBox, &QComboBox::activated, this, [this](int index) {
        _privilege = _privilegeBox->itemText(index);
        changed();
    });
    // Unlike activated and textEdited, toggled also fires when code sets the state; setAction
    // blocks it for that reason.
    connect(_grantOption, &QCheckBox::toggled, this, &SecurityDialog::changed);
    connect(_principal, &QLineEdit::textEdited, this, &SecurityDialog::changed);
    connect(_target, &QLineEdit::textEdited, this, &SecurityDialog::changed);
    rebuild();
    // Started last, because a QCoro task runs at once until it first suspends and may replace the
    // content of _catalog before the constructor returns.
    _tasks.start(loadCatalog(std::move(catalog)), QStringLiteral("database"), QStringLiteral("securityCatalog"));
}

// The task is taken by value so that it lives in the coroutine's own frame; a reference could
// dangle after the first suspension.
QCoro::Task<> SecurityDialog::loadCatalog(QCoro::Task<QList<DatabaseInspectionSection>> catalog)
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        const QList<DatabaseInspectionSection> sections = co_await guard(std::move(catalog));
        showCatalog(sections);
    } catch (const std::exception &error) {
        // An exception that arrives after cancellation is no failure to report, so the widgets are
        // left alone.
        if (guard.cancelled())
            co_return;
        showCatalogFailure(failureText(error));
    }
}

void SecurityDialog::showCatalogFailure(const QString &text)
{
    // Direct children only: deleting a widget deletes what is inside it, so a recursive list would
    // hold pointers that are already gone. The layout is not a widget and stays for the new
    // content.
    qDeleteAll(_catalog->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    _catalog->layout()->addWidget(makeFailureView(text));
}

// Replaces whatever _catalog holds with one tab per section, or with a short text when there are
// no sections.
void SecurityDialog::showCatalog(const QList<DatabaseInspectionSection> &sections)
{
    qDeleteAll(_catalog->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    if (sections.isEmpty()) {
        auto *placeholder = new QLabel(l10n().noSecurityCatalog());
        placeholder->setObjectName(QStringLiteral("noCatalog"));
        placeholder->setAlignment(Qt::AlignCenter);
        _catalog->layout()->addWidget(placeholder);
        return;
    }
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("catalogTabs"));
    tabs->setUsesScrollButtons(true);
    tabs->setDocumentMode(true);
    for (const DatabaseInspectionSection &section : sections) {
        QWidget *view = nullptr;
        // Errors are kept per section, so one that could not be read shows its text in its own tab
        // while the others still show their rows.
        if (section.error) {
            try {
                // An exception_ptr gives access to its exception only by rethrowing it.
                std::rethrow_exception(section.error);
            } catch (const std::exception &error) {
                view = makeFailureView(failureText(error));
            }
        } else {
            // A section with neither an error nor a result becomes an empty grid.
            view = makeResultTable(section.result.value_or(DatabaseQueryResult{}));
        }
        tabs->addTab(view, catalogSectionTitle(section.section));
    }
    _catalog->layout()->addWidget(tabs);
}

// Clears the grant option on a revoke, because buildSql passes the check box's state even while it
// is hidden. The blocker stops toggled from calling changed() in between, so it runs once with
// both values settled. Going back to grant leaves the option unchecked.
void SecurityDialog::setAction(DatabasePermissionAction action)
{
    _action = action;
    if (action == DatabasePermissionAction::revoke) {
        const QSignalBlocker block(_grantOption);
        _grantOption->setChecked(false);
    }
    changed();
}

bool SecurityDialog::grantOption() const
{
    return _grantOption->isChecked();
}

bool SecurityDialog::isSql() const
{
    return _engine != DatabaseEngine::mongodb && _engine != DatabaseEngine::redis;
}

// For MongoDB the field holds a database, not an object: "shop" becomes a reference with an empty
// name and database "shop". Other engines, with Redis's key pattern among them, use the screen's
// reference rule.
DatabaseTableRef SecurityDialog::target() const
{
    const QString text = _target->text().trimmed();
    if (_engine == DatabaseEngine::mongodb)
        return DatabaseTableRef{QString(), text};
    return _tableRef(text);
}

void SecurityDialog::updateFields()
{
    _actionBox->setCurrentIndex(_actionBox->findData(int(_action)));
    // MongoDB and Redis never show the box, so a user cannot tick it there and the option stays
    // off.
    _grantOption->setVisible(isSql() && _action == DatabasePermissionAction::grant);
    _primary->setText(plainLabel(_action == DatabasePermissionAction::grant ? l10n().grantPermission()
                                                                            : l10n().revokePermission()));
}

QString SecurityDialog::previewHint() const
{
    return l10n().completePermissionFieldsPreview();
}

QString SecurityDialog::buildSql() const
{
    return DatabaseDialectService(_engine).securityChangeSql(_action, target(), _principal->text(), _privilege,
                                                             _grantOption->isChecked());
}
