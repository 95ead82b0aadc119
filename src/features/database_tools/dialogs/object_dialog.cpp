/*
 * Composes the SQL that creates or drops one database object. The constructor builds the form for
 * its mode and connects the widgets: the kind box goes through setKind, the two line edits go
 * straight to the base class's changed(). buildSql, previewHint and updateFields are the overrides
 * that supply the statement, the hint text and the state of the fields, all from _mode, _engine
 * and _kind. needsTable ties them together, as it decides both whether the table field shows and
 * whether a table reference reaches the dialect service.
 */
#include "features/database_tools/dialogs/object_dialog.h"

#include "config/theme.h"
#include "features/database_services/dialect/database_dialect_service.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// _kind is read from _kinds, so _kinds must stay declared before it in the class. An engine that
// offers no kinds leaves _kind at view and the box empty.
ObjectDialog::ObjectDialog(Mode mode, DatabaseEngine engine, TableRefMaker tableRef, QWidget *parent)
    : StatementDialog(parent)
    , _mode(mode)
    , _engine(engine)
    , _tableRef(std::move(tableRef))
    , _kinds(DatabaseDialectService(engine).objectKinds())
    , _kind(_kinds.value(0, DatabaseObjectKind::view))
    , _kindBox(new QComboBox)
    , _name(new QLineEdit)
    , _table(new QLineEdit)
{
    const bool create = mode == Mode::create;
    const QIcon icon = create ? lineIcon(LineIcon::Plus, palette().color(QPalette::WindowText))
                              : lineIcon(LineIcon::Trash, brand::kRed);
    QVBoxLayout *column = makeClosableDialogColumn(
        this, create ? l10n().createDatabaseObject() : l10n().dropDatabaseObject(), create ? 760 : 650, icon);
    if (create)
        setFixedHeight(590);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    _kindBox->setObjectName(QStringLiteral("objectType"));
    for (DatabaseObjectKind kind : std::as_const(_kinds))
        _kindBox->addItem(objectKindLabel(kind), int(kind));
    auto *kindField = new FormField(_kindBox);
    kindField->setLabel(l10n().objectType());
    _name->setObjectName(QStringLiteral("objectName"));
    _nameField = new FormField(_name);
    row->addWidget(kindField, 1);
    row->addWidget(_nameField, 1);
    bodyLayout->addLayout(row);
    _table->setObjectName(QStringLiteral("objectTable"));
    _tableField = new FormField(_table);
    // In drop mode the field shows for PostgreSQL triggers alone, so one label is enough there. In
    // create mode it names what a view or trigger is built on, which MongoDB calls a collection.
    _tableField->setLabel(!create                            ? l10n().triggerTable()
                          : engine == DatabaseEngine::mongodb ? l10n().sourceCollection()
                                                              : l10n().sourceTable());
    bodyLayout->addWidget(_tableField);
    if (create) {
        bodyLayout->addWidget(makeCaption(l10n().definitionPreview()));
        _preview->setMinimumHeight(230);
        bodyLayout->addWidget(_preview);
        _triggerNote = makeNotice(l10n().reviewEventBeforeCreating());
        bodyLayout->addWidget(_triggerNote);
    } else {
        bodyLayout->addWidget(_preview);
        bodyLayout->addWidget(makeNotice(l10n().dropObjectDestructiveNotice()));
    }
    bodyLayout->addWidget(_error);
    bodyLayout->addStretch(1);
    // The create dialog has a fixed height, so its taller body must be able to scroll. The drop
    // dialog sets no height and takes its body directly.
    if (create) {
        auto *scroll = new QScrollArea;
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(body);
        column->addWidget(scroll, 1);
    } else {
        column->addWidget(body);
    }

    QPushButton *open = makeOutlinedButton(plainLabel(l10n().openSql()));
    open->setObjectName(QStringLiteral("openSql"));
    _primary = makePrimaryButton(QString(), !create);
    connect(open, &QPushButton::clicked, this, [this] { finish(false); });
    connect(_primary, &QPushButton::clicked, this, [this] { finish(true); });
    column->addLayout(makeFooter(this, open, {_primary}));

    // activated fires for a user's choice but not for setCurrentIndex, so updateFields can
    // reselect the kind without coming back into setKind.
    connect(_kindBox, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            setKind(DatabaseObjectKind(_kindBox->itemData(index).toInt()));
    });
    connect(_name, &QLineEdit::textEdited, this, &ObjectDialog::changed);
    connect(_table, &QLineEdit::textEdited, this, &ObjectDialog::changed);
    // updateFields dereferences _nameField, _tableField and _primary, which have no initial value,
    // so the first rebuild has to wait until the whole form exists.
    rebuild();
    _name->setFocus();
}

void ObjectDialog::setKind(DatabaseObjectKind kind)
{
    _kind = kind;
    changed();
}

bool ObjectDialog::needsTable() const
{
    if (_mode == Mode::create)
        return _kind == DatabaseObjectKind::view || _kind == DatabaseObjectKind::trigger;
    // PostgreSQL's DROP TRIGGER has to name the table that the trigger is on.
    return _engine == DatabaseEngine::postgresql && _kind == DatabaseObjectKind::trigger;
}

void ObjectDialog::updateFields()
{
    // Brings the box in line when the kind was set by a caller of setKind. A kind the engine does
    // not list gives index -1, which leaves nothing selected.
    _kindBox->setCurrentIndex(_kindBox->findData(int(_kind)));
    const QString label = objectKindLabel(_kind);
    _nameField->setLabel(l10n().objectName(label));
    // Hiding keeps the typed text: it comes back when a kind that needs a table is chosen again,
    // and buildSql ignores it until then.
    _tableField->setVisible(needsTable());
    if (_triggerNote)
        _triggerNote->setVisible(_kind == DatabaseObjectKind::trigger);
    _primary->setText(plainLabel(_mode == Mode::create ? l10n().createObject(label) : l10n().dropObject(label)));
}

QString ObjectDialog::previewHint() const
{
    return _mode == Mode::create ? l10n().completeFieldsPreviewDefinition() : l10n().completeFieldsPreviewSql();
}

DatabaseTableRef ObjectDialog::objectRef(const QString &name) const
{
    if (_kind == DatabaseObjectKind::database || _kind == DatabaseObjectKind::schema)
        return DatabaseTableRef{name};
    return _tableRef(name);
}

QString ObjectDialog::buildSql() const
{
    const DatabaseDialectService dialect(_engine);
    const DatabaseTableRef object = objectRef(_name->text().trimmed());
    const QString table = _table->text().trimmed();
    if (_mode == Mode::create) {
        // A blank table counts as not given yet, so the template is still made, without a source.
        // "orders " is trimmed and becomes _tableRef("orders").
        const std::optional<DatabaseTableRef> source =
            needsTable() && !table.isEmpty() ? std::optional(_tableRef(table)) : std::nullopt;
        return dialect.createObjectTemplate(_kind, object, source);
    }
    // Here nullopt means that the kind takes no table. A needed but blank one is still passed on,
    // as a reference made from the empty name.
    const std::optional<DatabaseTableRef> triggerTable = needsTable() ? std::optional(_tableRef(table)) : std::nullopt;
    return dialect.dropObjectSql(_kind, object, triggerTable);
}
