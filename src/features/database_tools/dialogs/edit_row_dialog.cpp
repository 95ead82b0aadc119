/*
 * Shows one form line per result column and turns the form into a single INSERT, UPDATE or DELETE
 * text, which it stores but does not run. A missing row index means inserting; otherwise the row's
 * values are read once and kept beside their widgets. Those originals serve twice: to match the
 * row and to find what changed. The stage methods pass through stage(), which either stores the
 * statement and accepts the dialog or shows the error and leaves it open. Columns are identified
 * by name throughout.
 */
#include "features/database_tools/dialogs/edit_row_dialog.h"
#include "core/errors.h"
#include "core/failure_kind.h"

#include "features/database_tools/dialogs/dialog_parts.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/themed_check_box.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// SQL's keyword, the same in every language.
const QString kSqlNullKeyword = QStringLiteral("NULL");

} // namespace

EditRowDialog::EditRowDialog(DatabaseDialectService dialect, DatabaseTableRef table, DatabaseQueryResult result,
                             std::optional<int> rowIndex, DatabaseTableKey key, QWidget *parent)
    : QDialog(parent)
    , _dialect(dialect)
    , _table(std::move(table))
    , _rowIndex(rowIndex)
    , _key(std::move(key))
    , _error(makeErrorLine())
{
    const bool adding = inserting();
    const QString title = (adding ? l10n().addRow() : l10n().editRow()) + QStringLiteral(" • ") + _table.name;
    QVBoxLayout *column =
        makeClosableDialogColumn(this, title, 780, lineIcon(LineIcon::Pencil, palette().color(QPalette::WindowText)));
    setFixedHeight(660);
    // Says what the row is matched by, which is known once its columns are read.
    QLabel *notice = makeNotice(QString());
    column->addWidget(notice);

    auto *rows = new QWidget;
    auto *grid = new QGridLayout(rows);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int index = 0; index < result.columns.size(); ++index) {
        const DatabaseResultColumn &resultColumn = result.columns[index];
        Value value;
        value.column = resultColumn.name;
        // Binary and number columns are remembered by name, because the dialect is told which of
        // the values it receives need such treatment.
        if (resultColumn.type == QLatin1String("blob"))
            _binary.append(resultColumn.name);
        if (resultColumn.type == QLatin1String("number"))
            _numbers.append(resultColumn.name);
        // An empty optional stands for SQL NULL, so a NULL cell and an empty string both show an
        // empty field but differ in the NULL box.
        if (!adding)
            value.original = result.rows.cell(*rowIndex, index);
        value.edit = new QLineEdit(value.original.value_or(QString()));
        value.edit->setObjectName(QStringLiteral("value"));
        value.edit->setPlaceholderText(l10n().value());
        value.edit->setFont(mono);
        value.use = new ThemedCheckBox;
        value.use->setObjectName(QStringLiteral("use"));
        value.use->setText(plainLabel(l10n().useColumn()));
        // When editing, every column counts as used, so updateEnabled can apply one rule to both
        // modes. When adding, each column starts out unused.
        value.use->setChecked(!adding);
        value.use->setVisible(adding);
        value.null = new ThemedCheckBox;
        value.null->setObjectName(QStringLiteral("null"));
        value.null->setText(kSqlNullKeyword);
        value.null->setChecked(!adding && !value.original);
        auto *name = new QLabel(value.column);
        name->setTextFormat(Qt::PlainText);
        QFont bold = mono;
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        name->setToolTip(plainToolTip(resultColumn.type));
        int cell = 0;
        if (adding)
            grid->addWidget(value.use, index, cell++);
        grid->addWidget(name, index, cell++);
        grid->addWidget(value.edit, index, cell++);
        grid->addWidget(value.null, index, cell++);
        // The stretch belongs to the edit field, the last cell but one. When adding, cell ends at
        // 4 and column 2 stretches; when editing, it ends at 3 and column 1 does.
        grid->setColumnStretch(cell - 2, 1);
        connect(value.edit, &QLineEdit::textEdited, this, &EditRowDialog::edited);
        connect(value.use, &QCheckBox::toggled, this, &EditRowDialog::edited);
        connect(value.null, &QCheckBox::toggled, this, &EditRowDialog::edited);
        _values.append(value);
    }
    // The empty row after the last takes the spare height: with five columns, rows 0 to 4 stay at
    // the top and row 5 stretches.
    grid->setRowStretch(int(result.columns.size()), 1);
    if (adding)
        notice->setText(l10n().stageInsertReviewNotice());
    else if (keyed())
        notice->setText(l10n().stageUpdateByKeyNotice(_key.columns.join(QStringLiteral(", "))));
    else
        notice->setText(l10n().stageUpdateReviewNotice());
    auto *scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);
    column->addWidget(_error);

    QPushButton *remove = nullptr;
    // Deleting needs an existing row. When adding, remove stays null and makeFooter leaves its
    // place empty.
    if (!adding) {
        remove = makePrimaryButton(l10n().stageDelete(), true);
        remove->setObjectName(QStringLiteral("stageDelete"));
        connect(remove, &QPushButton::clicked, this, &EditRowDialog::stageDelete);
    }
    QPushButton *primary = makePrimaryButton(adding ? l10n().stageInsert() : l10n().stageUpdate());
    connect(primary, &QPushButton::clicked, this, adding ? &EditRowDialog::stageInsert : &EditRowDialog::stageUpdate);
    column->addLayout(makeFooter(this, remove, {primary}));
    updateEnabled();
}

// The NULL box wins over the field, whose text is kept and counts again once the box is cleared.
std::optional<QString> EditRowDialog::current(const Value &value) const
{
    if (value.null->isChecked())
        return std::nullopt;
    return value.edit->text();
}

// Every key column has to be in the result. With a key of order_id and line_no, a result that
// shows only order_id is not keyed, since that part alone could match several rows. The empty
// check is needed because all_of is true for an empty list.
bool EditRowDialog::keyed() const
{
    QStringList columns;
    for (const Value &value : _values)
        columns.append(value.column);
    return !_key.columns.isEmpty() && std::all_of(_key.columns.begin(), _key.columns.end(), [&](const QString &column) {
        return columns.contains(column);
    });
}

QStringList EditRowDialog::matchedNumbers() const
{
    // A key is matched as it stands, so its index serves; only a rounded one needs its text.
    return keyed() ? _key.rounded : _numbers;
}

// Takes the values as they were read, not as edited, so a row is still found when its key itself
// is being changed. With key id and columns id, name and photo, only id is returned and unreadable
// bytes in photo do not matter; without the key all three are returned and such a photo throws. A
// binary value that really contains U+FFFD is refused as well, as the two cannot be told apart.
DatabaseRowValues EditRowDialog::original() const
{
    const bool keyed = this->keyed();
    DatabaseRowValues row;
    for (const Value &value : _values) {
        if (keyed && !_key.columns.contains(value.column))
            continue;
        // Bytes that are no UTF-8 were read as U+FFFD: the text no longer names them.
        if (value.original && _binary.contains(value.column) && value.original->contains(QChar::ReplacementCharacter))
            throw FormatError(FailureKind::DatabaseRowNotMatchable,
                              QStringLiteral("The row holds bytes that cannot be matched, and its table has no primary key."));
        row.append({value.column, value.original});
    }
    return row;
}

// The comparison covers NULL as well: going from NULL to an empty string is a change, while
// retyping the same text is not. If nothing differs, the list is empty and is handed on like that.
DatabaseRowValues EditRowDialog::changes() const
{
    DatabaseRowValues row;
    for (const Value &value : _values) {
        const std::optional<QString> now = current(value);
        if (now != value.original)
            row.append({value.column, now});
    }
    return row;
}

// An unticked column is left out of the statement, so the database applies its default; a ticked
// one with the NULL box set is written as an explicit NULL.
DatabaseRowValues EditRowDialog::insertValues() const
{
    DatabaseRowValues row;
    for (const Value &value : _values) {
        if (value.use->isChecked())
            row.append({value.column, current(value)});
    }
    return row;
}

void EditRowDialog::stageUpdate()
{
    // original() is called inside the lambda so that its exception is raised within the try block
    // of stage().
    stage([this] { return _dialect.updateRowSql(_table, {original(), changes(), _binary, matchedNumbers()}); });
}

void EditRowDialog::stageInsert()
{
    stage([this] { return _dialect.insertRowSql(_table, insertValues()); });
}

void EditRowDialog::stageDelete()
{
    stage([this] { return _dialect.deleteRowSql(_table, original(), _binary, matchedNumbers()); });
}

// Runs the builder and closes the dialog only if it succeeds. When it throws, the assignment never
// happens, the message is shown, and the user can correct the values and try again.
void EditRowDialog::stage(const std::function<QString()> &build)
{
    try {
        _statement = build();
    } catch (const std::exception &error) {
        _errorText = failureText(error);
        showErrorLine(_error, _errorText);
        return;
    }
    accept();
}

// An error describes the values as they were at the last attempt, so any edit withdraws it.
void EditRowDialog::edited()
{
    _errorText.reset();
    showErrorLine(_error, _errorText);
    updateEnabled();
}

// An unused column has both controls disabled. With NULL ticked only the field is disabled, so the
// box can still be cleared. Enabling a widget emits no toggled signal, so this does not lead back
// into edited().
void EditRowDialog::updateEnabled()
{
    for (const Value &value : std::as_const(_values)) {
        const bool included = value.use->isChecked();
        value.edit->setEnabled(included && !value.null->isChecked());
        value.null->setEnabled(included);
    }
}
