/*
 * Offers the schema changes an engine supports, shows the inputs the chosen one needs and builds
 * its SQL. The constructor creates the widgets for all operations once; layoutFields then picks
 * and orders those of the current operation, and buildSql reads them. Both switch on _operation
 * and must agree on which widget carries which value. A user's choice of operation runs through
 * setOperation, which relays the fields and then calls changed, as the other inputs do directly.
 * Columns come from the metadata node, and when it lists none, typed text or a notice takes the
 * place of the pickers.
 */
#include "features/database_tools/dialogs/modify_table_dialog.h"

#include "config/theme.h"
#include "features/database_services/dialect/database_dialect_service.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/flow_layout.h"
#include "ui/form_field.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"
#include "ui/themed_check_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The switch has no default, so compilers can warn when a new kind lacks a label. The return after
// it covers values outside the enum.
QString tableChangeLabel(TableChangeKind kind)
{
    switch (kind) {
    case TableChangeKind::renameTable:
        return l10n().renameTable();
    case TableChangeKind::truncateTable:
        return l10n().truncateTable();
    case TableChangeKind::dropTable:
        return l10n().dropTable();
    case TableChangeKind::addColumn:
        return l10n().addColumn();
    case TableChangeKind::renameColumn:
        return l10n().renameColumn();
    case TableChangeKind::dropColumn:
        return l10n().dropColumn();
    case TableChangeKind::createIndex:
        return l10n().createIndex();
    case TableChangeKind::dropIndex:
        return l10n().dropIndex();
    case TableChangeKind::addForeignKey:
        return l10n().addForeignKey();
    case TableChangeKind::dropForeignKey:
        return l10n().dropForeignKey();
    }
    return {};
}

// Covers the kinds that remove rows or a schema object. Renames and additions do not count. The
// answer decides whether the red-flag notice is visible; it does not block the operation.
bool isDestructiveChange(TableChangeKind kind)
{
    return kind == TableChangeKind::truncateTable || kind == TableChangeKind::dropTable ||
           kind == TableChangeKind::dropColumn || kind == TableChangeKind::dropIndex ||
           kind == TableChangeKind::dropForeignKey;
}

// The children are optional, so a node without them gives an empty list rather than an error.
// Other child types are filtered out, and the columns keep the node's order. An empty result
// switches the dialog to its fallbacks for tables with unknown columns.
QStringList knownColumns(const MetaDataNode &node)
{
    QStringList columns;
    for (const MetaDataNode &child : node.children.value_or(QList<MetaDataNode>{})) {
        if (child.type == MetaType::column)
            columns.append(child.value);
    }
    return columns;
}

} // namespace

// Static, so it can be asked before a dialog exists. Redis gets no operations at all. SQLite and
// MongoDB get the same four, and the remaining engines get the full set of ten. The order is the
// order shown in the operation box.
QList<TableChangeKind> ModifyTableDialog::availableKinds(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::redis:
        return {};
    case DatabaseEngine::sqlite:
    case DatabaseEngine::mongodb:
        return {TableChangeKind::addColumn, TableChangeKind::dropColumn, TableChangeKind::createIndex,
                TableChangeKind::dropIndex};
    default:
        return {TableChangeKind::renameTable,  TableChangeKind::truncateTable, TableChangeKind::dropTable,
                TableChangeKind::addColumn,    TableChangeKind::renameColumn,  TableChangeKind::dropColumn,
                TableChangeKind::createIndex,  TableChangeKind::dropIndex,     TableChangeKind::addForeignKey,
                TableChangeKind::dropForeignKey};
    }
}

ModifyTableDialog::ModifyTableDialog(DatabaseEngine engine, const MetaDataNode &tableNode, DatabaseTableRef table,
                                     QWidget *parent)
    : StatementDialog(parent)
    , _engine(engine)
    , _table(std::move(table))
    , _columns(knownColumns(tableNode))
    , _operationBox(new QComboBox)
    , _fields(new QVBoxLayout)
    , _name(new QLineEdit)
    , _second(new QLineEdit)
    , _noColumns(new QLabel(l10n().noColumnsAvailableTable()))
    , _allowNull(new ThemedCheckBox)
    , _indexCaption(makeCaption(l10n().indexColumns()))
    , _chips(new QWidget)
    , _unique(new ThemedCheckBox)
    , _reference(new QWidget)
    , _referencedTable(new QLineEdit)
    , _referencedColumn(new QLineEdit(QStringLiteral("id")))
    , _onDeleteBox(new QComboBox)
    , _warningText(new QLabel)
    , _destructive(makeNotice(l10n().destructiveDatabaseOperationWarning(), true))
{
    QVBoxLayout *column = makeClosableDialogColumn(this, l10n().modifyTableTitle(tableNode.value), 760,
                                                   lineIcon(LineIcon::Pencil, palette().color(QPalette::WindowText)));
    setFixedHeight(610);
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);

    _operationBox->setObjectName(QStringLiteral("operation"));
    for (TableChangeKind kind : availableKinds(engine))
        _operationBox->addItem(tableChangeLabel(kind), int(kind));
    // The starting kind, addColumn, is in each non-empty list of availableKinds. For SQLite it is
    // entry 0, for the engines with the full set entry 3.
    _operationBox->setCurrentIndex(_operationBox->findData(int(_operation)));
    auto *operationField = new FormField(_operationBox);
    operationField->setLabel(l10n().operation());
    bodyLayout->addWidget(operationField);
    // Nested in the body while still empty. layoutFields later fills it and takes the parent for
    // its widgets from it, so it has to be attached before the first call.
    bodyLayout->addLayout(_fields);

    _name->setObjectName(QStringLiteral("nameText"));
    _nameField = new FormField(_name);
    _second->setObjectName(QStringLiteral("secondText"));
    _secondField = new FormField(_second);
    // Without known columns the box and its field stay null, and both layoutFields and
    // selectedColumn test for that.
    if (!_columns.isEmpty()) {
        _columnBox = new QComboBox;
        _columnBox->setObjectName(QStringLiteral("columnBox"));
        _columnBox->addItems(_columns);
        _columnField = new FormField(_columnBox);
        connect(_columnBox, &QComboBox::activated, this, &ModifyTableDialog::changed);
    }
    _noColumns->setObjectName(QStringLiteral("noColumns"));
    _noColumns->setStyleSheet(QStringLiteral("color: %1;").arg(brand::kRed.name()));
    const QStringList types = DatabaseDialectService(engine).columnTypes();
    // An engine whose dialect lists no column types gets no type box. Adding a column then passes
    // an empty type.
    if (!types.isEmpty()) {
        _typeBox = new QComboBox;
        _typeBox->setObjectName(QStringLiteral("dataType"));
        _typeBox->addItems(types);
        _typeField = new FormField(_typeBox);
        _typeField->setLabel(l10n().dataType());
        connect(_typeBox, &QComboBox::activated, this, &ModifyTableDialog::changed);
    }
    _allowNull->setObjectName(QStringLiteral("allowNull"));
    _allowNull->setText(plainLabel(l10n().allowNull()));
    _allowNull->setChecked(true);
    _unique->setObjectName(QStringLiteral("uniqueIndex"));
    _unique->setText(plainLabel(l10n().uniqueIndex()));
    auto *chips = new FlowLayout(6, _chips);
    for (const QString &name : std::as_const(_columns)) {
        auto *chip = new QPushButton(plainLabel(name));
        chip->setObjectName(QStringLiteral("indexChip"));
        chip->setCheckable(true);
        // Push buttons in a dialog are auto-default unless told otherwise, so pressing Enter could
        // toggle a chip.
        chip->setAutoDefault(false);
        // The name is captured by value because the loop variable is gone by the time the chip is
        // toggled. It also keeps the raw column name, as the button's text has been through
        // plainLabel.
        connect(chip, &QPushButton::toggled, this, [this, name](bool on) { toggleIndexColumn(name, on); });
        chips->addWidget(chip);
    }
    auto *reference = new QHBoxLayout(_reference);
    reference->setContentsMargins(0, 0, 0, 0);
    _referencedTable->setObjectName(QStringLiteral("referencedTable"));
    _referencedColumn->setObjectName(QStringLiteral("referencedColumn"));
    auto *tableField = new FormField(_referencedTable);
    tableField->setLabel(l10n().referencedTable());
    auto *columnField = new FormField(_referencedColumn);
    columnField->setLabel(l10n().referencedColumn());
    reference->addWidget(tableField);
    reference->addWidget(columnField);
    _onDeleteBox->setObjectName(QStringLiteral("onDelete"));
    // The visible label is localized, while the item data holds the SQL keyword that goes into the
    // statement. The first entry matches the initial value of _onDelete, so the two agree before
    // the user touches the box.
    _onDeleteBox->addItem(l10n().noAction(), QStringLiteral("NO ACTION"));
    _onDeleteBox->addItem(l10n().cascade(), QStringLiteral("CASCADE"));
    _onDeleteBox->addItem(l10n().setNull(), QStringLiteral("SET NULL"));
    _onDeleteBox->addItem(l10n().restrict(), QStringLiteral("RESTRICT"));
    _onDeleteField = new FormField(_onDeleteBox);
    _onDeleteField->setLabel(l10n().onDelete());
    _warningText->setTextFormat(Qt::PlainText);
    _warningText->setWordWrap(true);

    bodyLayout->addWidget(makeCaption(l10n().sqlPreview()));
    _preview->setMinimumHeight(120);
    bodyLayout->addWidget(_preview);
    bodyLayout->addWidget(_destructive);
    bodyLayout->addWidget(_error);
    bodyLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    QPushButton *open = makeOutlinedButton(plainLabel(l10n().openSql()));
    open->setObjectName(QStringLiteral("openSql"));
    QPushButton *apply = makePrimaryButton(l10n().applyChange());
    // Both buttons end in finish and differ only in the flag they pass.
    connect(open, &QPushButton::clicked, this, [this] { finish(false); });
    connect(apply, &QPushButton::clicked, this, [this] { finish(true); });
    column->addLayout(makeFooter(this, open, {apply}));

    // activated reports user choices only. A signal that also fires on code changes would re-enter
    // setOperation through its own setCurrentIndex.
    connect(_operationBox, &QComboBox::activated, this,
            [this](int index) { setOperation(TableChangeKind(_operationBox->itemData(index).toInt())); });
    for (QLineEdit *edit : {_name, _second, _referencedTable, _referencedColumn})
        connect(edit, &QLineEdit::textEdited, this, &ModifyTableDialog::changed);
    connect(_allowNull, &QCheckBox::toggled, this, &ModifyTableDialog::changed);
    connect(_unique, &QCheckBox::toggled, this, &ModifyTableDialog::changed);
    connect(_onDeleteBox, &QComboBox::activated, this, [this](int index) {
        _onDelete = _onDeleteBox->itemData(index).toString();
        changed();
    });
    // Comes after the widgets exist and the body sits inside the dialog: layoutFields dereferences
    // the fields, and its tab order step accepts only widgets in the dialog's window.
    layoutFields();
    rebuild();
}

// Expects a kind that availableKinds returns for this engine. For another one the box would show
// no selection while _operation changes anyway. The fields are laid out before changed, so they
// already fit the new kind when it runs.
void ModifyTableDialog::setOperation(TableChangeKind kind)
{
    _operation = kind;
    _operationBox->setCurrentIndex(_operationBox->findData(int(kind)));
    layoutFields();
    changed();
}

// Keeps the index columns in the order they were picked, not in table order, which matters for a
// composite index. Picking b, then a gives b, a; switching b off and on again gives a, b. Removing
// first also rules out duplicates.
void ModifyTableDialog::toggleIndexColumn(const QString &column, bool on)
{
    _indexColumns.removeAll(column);
    if (on)
        _indexColumns.append(column);
    changed();
}

// Returns an empty string when the table has no known columns, so callers need no null check of
// their own.
QString ModifyTableDialog::selectedColumn() const
{
    return _columnBox ? _columnBox->currentText() : QString();
}

// Puts the current operation's fields into the field column in their order; the others
// are hidden but keep what was typed.
void ModifyTableDialog::layoutFields()
{
    const bool mongo = _engine == DatabaseEngine::mongodb;
    // Must list each widget that a case below may show. One left out would never be hidden and
    // would stay visible after switching to another operation.
    QList<QWidget *> all{_nameField, _secondField, _noColumns, _allowNull, _indexCaption, _chips,
                         _unique,    _reference,   _onDeleteField, _warningText};
    if (_columnField)
        all.append(_columnField);
    if (_typeField)
        all.append(_typeField);
    // Deletes the layout items only. The widgets they wrapped live on, together with what was
    // typed into them.
    while (_fields->count() > 0)
        delete _fields->takeAt(0);
    for (QWidget *widget : std::as_const(all)) {
        // On the first pass these widgets have no parent, and showing a parentless widget would
        // open it as a window of its own. Later passes skip this.
        if (!widget->parentWidget())
            widget->setParent(_fields->parentWidget());
        widget->hide();
    }

    QList<QWidget *> shown;
    // Falls back to the notice about missing columns when there is no column field to show. The
    // one shared dropdown is relabelled for each operation, so a choice made for one is still
    // selected in the next.
    auto columnDropdown = [&](const QString &label) {
        if (_columnField) {
            _columnField->setLabel(label);
            shown.append(_columnField);
        } else {
            shown.append(_noColumns);
        }
    };
    auto nameAs = [&](const QString &label) {
        _nameField->setLabel(label);
        shown.append(_nameField);
    };
    switch (_operation) {
    case TableChangeKind::renameTable:
        nameAs(l10n().newTableName());
        break;
    case TableChangeKind::truncateTable:
        _warningText->setText(l10n().allRowsRemovedWarning());
        shown.append(_warningText);
        break;
    case TableChangeKind::dropTable:
        _warningText->setText(l10n().tableRemovedWarning());
        shown.append(_warningText);
        break;
    case TableChangeKind::addColumn:
        nameAs(mongo ? l10n().fieldName() : l10n().columnName());
        if (!mongo) {
            if (_typeField)
                shown.append(_typeField);
            shown.append(_allowNull);
        }
        break;
    case TableChangeKind::renameColumn:
        // _second serves two purposes: the current field name in a MongoDB rename, and the
        // comma-separated column list of an index when no columns are known. Label and placeholder
        // are therefore set on each use.
        if (mongo) {
            _secondField->setLabel(l10n().currentFieldName());
            _second->setPlaceholderText(QString());
            shown.append(_secondField);
        } else {
            columnDropdown(l10n().currentColumn());
        }
        nameAs(mongo ? l10n().newFieldName() : l10n().newColumnName());
        break;
    case TableChangeKind::dropColumn:
        if (mongo)
            nameAs(l10n().fieldName());
        else
            columnDropdown(l10n().column());
        break;
    case TableChangeKind::createIndex:
        nameAs(l10n().indexName());
        shown.append(_indexCaption);
        // Must test the same condition as buildSql, which reads the typed list here and the chips
        // otherwise.
        if (_columns.isEmpty()) {
            _secondField->setLabel(QString());
            _second->setPlaceholderText(l10n().fieldListHint());
            shown.append(_secondField);
        } else {
            shown.append(_chips);
        }
        shown.append(_unique);
        break;
    case TableChangeKind::dropIndex:
        nameAs(l10n().indexName());
        break;
    case TableChangeKind::addForeignKey:
        nameAs(l10n().constraintName());
        columnDropdown(l10n().localColumn());
        shown.append(_reference);
        shown.append(_onDeleteField);
        break;
    case TableChangeKind::dropForeignKey:
        nameAs(l10n().constraintName());
        break;
    }
    // The fields joined the window after its buttons: Tab goes from the operation through them in order.
    QWidget *previous = _operationBox;
    for (QWidget *widget : std::as_const(shown)) {
        _fields->addWidget(widget);
        widget->show();
        // Walks the field and its descendants, since the focusable widget may be an inner edit or
        // box. The window check leaves out children living in a window of their own, such as a
        // combo box popup, because setTabOrder needs both widgets in the same window. Each
        // accepted stop becomes the start of the next link, so the chain runs from the operation
        // box through the shown fields.
        for (QWidget *stop : QList<QWidget *>{widget} + widget->findChildren<QWidget *>()) {
            if ((stop->focusPolicy() & Qt::TabFocus) && stop->window() == window()) {
                QWidget::setTabOrder(previous, stop);
                previous = stop;
            }
        }
    }
}

void ModifyTableDialog::updateFields()
{
    _destructive->setVisible(isDestructiveChange(_operation));
}

QString ModifyTableDialog::previewHint() const
{
    return l10n().completeOperationPreviewSql();
}

// Reads the widgets directly each time and caches nothing. Typed names are trimmed, then passed on
// even if empty; there is no check here.
QString ModifyTableDialog::buildSql() const
{
    const DatabaseDialectService dialect(_engine);
    const bool mongo = _engine == DatabaseEngine::mongodb;
    const QString name = _name->text().trimmed();
    switch (_operation) {
    case TableChangeKind::renameTable:
        return dialect.renameTableSql(_table, name);
    case TableChangeKind::truncateTable:
        return dialect.truncateTableSql(_table);
    case TableChangeKind::dropTable:
        return dialect.dropTableSql(_table);
    case TableChangeKind::addColumn:
        // Type and nullability are passed for MongoDB too, although layoutFields hides those
        // inputs there.
        return dialect.addColumnSql(
            _table, {name, _typeBox ? _typeBox->currentText() : QString(), _allowNull->isChecked(), false, false});
    case TableChangeKind::renameColumn:
        return dialect.renameColumnSql(_table, mongo ? _second->text().trimmed() : selectedColumn(), name);
    case TableChangeKind::dropColumn:
        return dialect.dropColumnSql(_table, mongo ? name : selectedColumn());
    case TableChangeKind::createIndex: {
        QStringList columns = _indexColumns;
        if (_columns.isEmpty()) {
            columns.clear();
            // Splits the typed list and drops blank parts while keeping the order: "a, b,,c "
            // gives a, b, c.
            for (const QString &part : _second->text().split(QLatin1Char(','))) {
                if (!part.trimmed().isEmpty())
                    columns.append(part.trimmed());
            }
        }
        return dialect.createIndexSql(_table, {name, columns, _unique->isChecked()});
    }
    case TableChangeKind::dropIndex:
        return dialect.dropIndexSql(_table, name);
    case TableChangeKind::addForeignKey: {
        // The referenced table is placed in the same database and schema as the table being
        // changed. The typed text is used whole as its name, so "sales.users" is not split here.
        // The key covers one local and one referenced column.
        const DatabaseTableRef referenced{_referencedTable->text().trimmed(), _table.database, _table.schema};
        return dialect.addForeignKeySql(
            _table, {name, {selectedColumn()}, referenced, {_referencedColumn->text().trimmed()}, _onDelete});
    }
    case TableChangeKind::dropForeignKey:
        return dialect.dropForeignKeySql(_table, name);
    }
    return {};
}
