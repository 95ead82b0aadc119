/*
 * Turns a tab's browse options into form controls and reads those controls back into a new options
 * value. The constructor fills the controls from the given options, falling back to the first
 * choice for a column, operator or page size that is not on offer, and connects the signals last.
 * After that update() derives what is visible and enabled from the controls themselves, so no
 * second copy of the state has to be kept in step. options() reads the same controls and changes
 * nothing; the caller's options are never written to.
 */
#include "features/database_workspace/browse/database_browse_options_dialog.h"

#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// In the order offered. The first size is also what the dialog selects when the current one is not
// in the list.
const QList<int> DatabaseBrowseOptionsDialog::kPageSizes{50, 100, 250, 500};

namespace {

// Shared by update() and options(), so the value field is disabled for exactly the operators whose
// value is left out of the result.
bool takesNoValue(DatabaseFilterOperator op)
{
    return op == DatabaseFilterOperator::isNull || op == DatabaseFilterOperator::isNotNull;
}

// A caption above its control.
QWidget *captioned(const QString &caption, QWidget *control)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *label = new QLabel(caption);
    // Plain text keeps a caption with characters such as "<" from being taken for rich text.
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);
    column->addWidget(control);
    return box;
}

// The operator as the user's language names it.
QString filterOperatorTitle(DatabaseFilterOperator op)
{
    // Looked up on each call, so a dialog opened after a language change gets the new titles.
    const AppLocalizations &t = l10n();
    switch (op) {
    case DatabaseFilterOperator::equals:
        return t.filterEquals();
    case DatabaseFilterOperator::notEquals:
        return t.filterNotEqual();
    case DatabaseFilterOperator::greaterThan:
        return t.filterGreaterThan();
    case DatabaseFilterOperator::greaterOrEqual:
        return t.filterGreaterOrEqual();
    case DatabaseFilterOperator::lessThan:
        return t.filterLessThan();
    case DatabaseFilterOperator::lessOrEqual:
        return t.filterLessOrEqual();
    case DatabaseFilterOperator::contains:
        return t.filterContains();
    case DatabaseFilterOperator::startsWith:
        return t.filterStartsWith();
    case DatabaseFilterOperator::isNull:
        return t.filterIsNull();
    case DatabaseFilterOperator::isNotNull:
        return t.filterIsNotNull();
    }
    // Reached only for a number that is no enumerator. With no default case above, a compiler can
    // warn when a new operator has no title.
    return {};
}

} // namespace

// The order here is the order in the operator list, and equals comes first because index 0 is the
// constructor's fallback.
QList<DatabaseFilterOperator> DatabaseBrowseOptionsDialog::operatorsFor(bool redis)
{
    using Op = DatabaseFilterOperator;
    if (redis)
        return {Op::equals, Op::contains, Op::startsWith};
    return {Op::equals,   Op::notEquals, Op::greaterThan, Op::greaterOrEqual, Op::lessThan,
            Op::lessOrEqual, Op::contains, Op::startsWith, Op::isNull,        Op::isNotNull};
}

DatabaseBrowseOptionsDialog::DatabaseBrowseOptionsDialog(QStringList columns, const DatabaseBrowseOptions &current,
                                                         bool redis, QWidget *parent)
    : QDialog(parent), _redis(redis), _filter(new QCheckBox(this)), _filterRow(new QWidget(this)),
      _column(new QComboBox(this)), _operator(new QComboBox(this)), _value(new QLineEdit(this)),
      _sort(new QComboBox(this)), _pageSize(new QComboBox(this)), _descending(new QCheckBox(this)),
      _apply(new QPushButton(this))
{
    // Has to come before the columns are used below, as both the filter and the sort choice are
    // filled from this list.
    if (redis)
        columns = {QStringLiteral("key")};
    QVBoxLayout *column = makeClosableDialogColumn(this, l10n().filterAndSort(), 650, lineIcon(LineIcon::Search, palette().color(QPalette::WindowText)));

    _filter->setText(plainLabel(l10n().filterRows()));
    _filter->setChecked(current.filter.has_value());
    column->addWidget(_filter);

    _column->addItems(columns);
    // value(0) gives an empty string for an empty column list, where at(0) would assert.
    const QString filterColumn = current.filter ? current.filter->column : columns.value(0);
    // A filter column that the table no longer has gives -1, raised to 0, so the first column is
    // selected. With no columns at all the choice stays at index -1, which options() handles.
    _column->setCurrentIndex(std::max(0, int(columns.indexOf(filterColumn))));
    // The operator travels as item data, so reading it back does not depend on the translated
    // title.
    for (const DatabaseFilterOperator op : operatorsFor(redis))
        _operator->addItem(filterOperatorTitle(op), int(op));
    // findData() gives -1 when the stored operator is not offered, for example greaterThan on
    // Redis; the line below then selects equals.
    const int op = _operator->findData(int(current.filter ? current.filter->op : DatabaseFilterOperator::equals));
    _operator->setCurrentIndex(std::max(0, op));
    _value->setText(current.filter ? current.filter->value.value_or(QString()) : QString());
    // The three captioned controls sit in a widget of their own so that update() can hide them in
    // one step.
    auto *filterRow = new QHBoxLayout(_filterRow);
    filterRow->setContentsMargins(0, 0, 0, 0);
    filterRow->addWidget(captioned(l10n().column(), _column), 1);
    filterRow->addWidget(captioned(l10n().operator_(), _operator), 1);
    filterRow->addWidget(captioned(l10n().value(), _value), 1);
    column->addWidget(_filterRow);

    auto *caption = new QLabel(redis ? l10n().pageSize() : l10n().orderingAndPageSize());
    caption->setTextFormat(Qt::PlainText);
    column->addWidget(caption);
    auto *orderRow = new QHBoxLayout;
    _sort->addItem(l10n().databaseOrder());
    _sort->addItems(columns);
    // Item 0 is the database's own order, so columns are shifted by one: the column at index 2 is
    // item 3. A sort column that is gone gives -1 + 1 = 0, the database order.
    _sort->setCurrentIndex(current.sortColumn ? std::max(0, int(columns.indexOf(*current.sortColumn)) + 1) : 0);
    // On Redis the sort choice joins no layout; left visible, it would lie loose over the form.
    _sort->setVisible(!redis);
    if (!redis)
        orderRow->addWidget(captioned(l10n().sortBy(), _sort), 1);
    for (const int size : kPageSizes)
        _pageSize->addItem(l10n().rowsOption(size), size);
    // A size that is not listed, such as 200, gives -1 and so selects 50, which options() then
    // returns.
    _pageSize->setCurrentIndex(std::max(0, _pageSize->findData(current.pageSize)));
    QWidget *rows = captioned(l10n().rows(), _pageSize);
    rows->setFixedWidth(160);
    orderRow->addWidget(rows);
    // Without the sort choice nothing else fills the row, and the stretch keeps the fixed-width
    // page size at its start.
    if (redis)
        orderRow->addStretch(1);
    column->addLayout(orderRow);
    _descending->setText(plainLabel(l10n().descendingOrder()));
    _descending->setChecked(current.descending);
    column->addWidget(_descending);

    _apply->setText(plainLabel(l10n().apply()));
    // Enter in the value field applies the form.
    _apply->setDefault(true);
    connect(_apply, &QPushButton::clicked, this, &QDialog::accept);
    // Must come before the tab order below, which finds the Cancel button by its object name.
    column->addLayout(makeDialogButtons(this, {_apply}));

    // The captions re-parent the choices, which puts them last in the focus chain: Tab goes
    // down the form as it reads, and the keyboard starts in it, not on Apply.
    QWidget *previous = _filter;
    for (QWidget *next : std::initializer_list<QWidget *>{_column, _operator, _value, _sort, _pageSize, _descending,
                                                          findChild<QPushButton *>(QStringLiteral("cancelButton")), _apply}) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
    _filter->setFocus();

    connect(_filter, &QCheckBox::toggled, this, &DatabaseBrowseOptionsDialog::update);
    connect(_operator, &QComboBox::currentIndexChanged, this, &DatabaseBrowseOptionsDialog::update);
    connect(_sort, &QComboBox::currentIndexChanged, this, &DatabaseBrowseOptionsDialog::update);
    // The values above were set before the signals were connected, so the first state has to be
    // worked out by hand.
    update();
}

DatabaseFilterOperator DatabaseBrowseOptionsDialog::chosenOperator() const
{
    // Without a current item the data would read as 0, whichever operator that is; equals is named
    // outright instead.
    return _operator->currentIndex() < 0 ? DatabaseFilterOperator::equals
                                         : DatabaseFilterOperator(_operator->currentData().toInt());
}

// Works from the controls alone, so it can run after any change and in any order, and running it
// twice does no harm.
void DatabaseBrowseOptionsDialog::update()
{
    _filterRow->setVisible(_filter->isChecked());
    // The typed value stays in the field while a NULL test is chosen.
    _value->setEnabled(!takesNoValue(chosenOperator()));
    // A direction means something only with a chosen column, so item 0 disables the box. The tick
    // itself stays and is there again when a column is picked.
    _descending->setEnabled(!_redis && _sort->currentIndex() > 0);
    // Hiding the filter row leaves a gap unless the dialog shrinks to its new size hint.
    adjustSize();
}

DatabaseBrowseOptions DatabaseBrowseOptionsDialog::options() const
{
    DatabaseBrowseOptions options;
    options.pageSize = _pageSize->currentIndex() < 0 ? 100 : _pageSize->currentData().toInt();
    if (_filter->isChecked()) {
        DatabaseBrowseFilter filter;
        // With no current item, itemText(0) is used: the first column if there is one, otherwise
        // an empty string.
        filter.column = _column->currentIndex() < 0 ? _column->itemText(0) : _column->currentText();
        filter.op = chosenOperator();
        // For the other operators an empty field still gives a value, the empty string, which
        // differs from no value at all.
        if (!takesNoValue(filter.op))
            filter.value = _value->text();
        options.filter = filter;
    }
    if (!_redis && _sort->currentIndex() > 0)
        options.sortColumn = _sort->currentText();
    // Reported even when no sort column is set, so the tick survives closing and reopening the
    // dialog with these options.
    options.descending = _descending->isChecked();
    return options;
}
