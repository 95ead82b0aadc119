/*
 * Lets the user compose a table from a name and a grid of columns, and turns both into a statement
 * through the dialect service. The column definitions are the model: rows write into them, and
 * buildSql reads them back without touching the row widgets. Adding or removing a column changes
 * the list, then rebuildRows recreates the whole grid and rebuild refreshes what depends on it. On
 * MongoDB no grid is made, so only the name is asked for. Preview, error line and closing come
 * from StatementDialog.
 */
#include "features/database_tools/dialogs/create_table_dialog.h"

#include "config/theme.h"
#include "features/database_services/dialect/database_dialect_service.h"
#include "features/database_tools/dialogs/column_builder_row.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

CreateTableDialog::CreateTableDialog(DatabaseEngine engine, TableRefMaker tableRef, QWidget *parent)
    : StatementDialog(parent)
    , _engine(engine)
    , _tableRef(std::move(tableRef))
    , _types(DatabaseDialectService(engine).columnTypes())
    , _name(new QLineEdit)
{
    const bool mongo = engine == DatabaseEngine::mongodb;
    const QString title = mongo ? l10n().createCollection() : l10n().createTableLabel();
    QVBoxLayout *column =
        makeClosableDialogColumn(this, title, 880, lineIcon(LineIcon::Database, palette().color(QPalette::WindowText)));
    // The height is fixed, so the body sits in a scroll area and a long column list scrolls while
    // the footer stays in view.
    setFixedHeight(660);
    auto *engineName = new QLabel(database_engine::label(engine));
    engineName->setObjectName(QStringLiteral("engineName"));
    engineName->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(brand::kAccent.name()));
    // Inserting at count - 1 puts the engine name just before the header's last item: with three
    // items it lands at index 2 and the last one moves to 3.
    if (auto *header = qobject_cast<QHBoxLayout *>(column->itemAt(0)->layout()))
        header->insertWidget(header->count() - 1, engineName);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    _name->setObjectName(QStringLiteral("tableName"));
    auto *nameField = new FormField(_name);
    nameField->setLabel(mongo ? l10n().collectionName() : l10n().tableName());
    bodyLayout->addWidget(nameField);
    if (!mongo) {
        auto *captionRow = new QHBoxLayout;
        captionRow->addWidget(makeCaption(l10n().columnsLabel()));
        captionRow->addStretch(1);
        QPushButton *add = makeTextButton(plainLabel(l10n().addColumn()));
        add->setObjectName(QStringLiteral("addColumn"));
        // A push button in a dialog is an auto default button unless told otherwise, and Enter in
        // a name field could then add a column.
        add->setAutoDefault(false);
        connect(add, &QPushButton::clicked, this, &CreateTableDialog::addColumn);
        captionRow->addWidget(add);
        bodyLayout->addLayout(captionRow);
        auto *gridFrame = new QFrame;
        gridFrame->setFrameShape(QFrame::StyledPanel);
        _grid = new QGridLayout(gridFrame);
        ColumnBuilderRow::addHeader(_grid);
        bodyLayout->addWidget(gridFrame);
        // value(0) yields an empty type instead of failing when the engine lists no column types.
        _columns.push_back(std::make_unique<DatabaseColumnDefinition>(
            DatabaseColumnDefinition{QStringLiteral("id"), _types.value(0), false, true, true}));
    }
    bodyLayout->addWidget(makeCaption(l10n().sqlPreview()));
    _preview->setMinimumHeight(110);
    bodyLayout->addWidget(_preview);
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
    QPushButton *create = makePrimaryButton(title);
    connect(open, &QPushButton::clicked, this, [this] { finish(false); });
    connect(create, &QPushButton::clicked, this, [this] { finish(true); });
    column->addLayout(makeFooter(this, open, {create}));

    connect(_name, &QLineEdit::textEdited, this, &CreateTableDialog::changed);
    // This has to follow the layout work above: rebuildRows finds the "Add column" button with
    // findChild, which sees it only once the body is part of the dialog.
    rebuildRows();
    rebuild();
    _name->setFocus();
}

// Defined here because the header only forward declares ColumnBuilderRow, and unique_ptr needs the
// complete type to delete it.
CreateTableDialog::~CreateTableDialog() = default;

void CreateTableDialog::addColumn()
{
    _columns.push_back(std::make_unique<DatabaseColumnDefinition>(DatabaseColumnDefinition{QString(), _types.value(0)}));
    rebuildRows();
    rebuild();
    // Focus is set last, since rebuildRows has just replaced every row and earlier pointers to row
    // widgets are dead.
    if (!_rows.empty())
        _rows.back()->nameEdit()->setFocus();
}

void CreateTableDialog::removeColumn(int index)
{
    if (index < 0 || index >= int(_columns.size()))
        return;
    // The rows go first because each holds a reference to its definition, which erase destroys.
    // With id, name and age, removing index 1 leaves id and age, and age is rebuilt with index 1
    // in grid row 2.
    _rows.clear();
    _columns.erase(_columns.begin() + index);
    rebuildRows();
    rebuild();
}

void CreateTableDialog::rebuildRows()
{
    if (!_grid)
        return;
    // The old rows delete their widgets here, which frees the grid cells before new ones are
    // placed in them.
    _rows.clear();
    for (int index = 0; index < int(_columns.size()); ++index) {
        // Queued: the row's own remove button is deleted with the row.
        auto remove = [this, index] {
            // The captured index stays right only because each add or removal rebuilds all rows.
            // With the dialog as context, a queued call is dropped if the dialog is destroyed
            // first.
            QMetaObject::invokeMethod(this, [this, index] { removeColumn(index); }, Qt::QueuedConnection);
        };
        _rows.push_back(std::make_unique<ColumnBuilderRow>(*_columns[size_t(index)], _types, _grid, index + 1,
                                                           [this] { changed(); }, remove, _grid->parentWidget()));
    }
    // New rows join the window after its buttons: Tab goes from "Add column" through them in order.
    QWidget *previous = findChild<QPushButton *>(QStringLiteral("addColumn"));
    // Each widget is chained behind the previous one, so the remove button of one row leads to the
    // name field of the next.
    for (const std::unique_ptr<ColumnBuilderRow> &row : _rows) {
        for (QWidget *widget : row->widgets()) {
            QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    }
}

// Returns the text to show while the name is missing, or nothing once there is one. A name of
// spaces counts as missing, in line with the trimming in buildSql.
std::optional<QString> CreateTableDialog::previewBefore() const
{
    if (_name->text().trimmed().isEmpty())
        return l10n().enterTableNameToPreviewSql();
    return std::nullopt;
}

QString CreateTableDialog::previewHint() const
{
    return l10n().completeTableDefinitionToPreviewSql();
}

// The name is trimmed before it becomes a reference, so " users " and "users" give the same table.
// Columns are copied in grid order; on MongoDB the dialog creates none and the list stays empty.
QString CreateTableDialog::buildSql() const
{
    DatabaseCreateTableSpec spec{_tableRef(_name->text().trimmed()), {}};
    for (const auto &definition : _columns)
        spec.columns.append(*definition);
    return DatabaseDialectService(_engine).createTableSql(spec);
}
