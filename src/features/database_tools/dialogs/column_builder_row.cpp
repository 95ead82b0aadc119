/*
 * Ties one line of grid widgets to one column definition that the caller owns. The constructor
 * fills the widgets from the definition, places them in the grid and only then connects them, so
 * the first fill reports no change. After that each user edit is written to the definition before
 * onChange runs, which lets the callback read the new state. The definition must outlive the row,
 * because it is held by reference.
 */
#include "features/database_tools/dialogs/column_builder_row.h"

#include "l10n/localization_scope.h"
#include "ui/line_icons.h"
#include "ui/themed_check_box.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

ColumnBuilderRow::ColumnBuilderRow(DatabaseColumnDefinition &definition, const QStringList &types, QGridLayout *grid,
                                   int gridRow, std::function<void()> onChange, std::function<void()> onRemove,
                                   QWidget *parent)
    : QObject(parent)
    , _definition(definition)
    , _name(new QLineEdit(parent))
    , _type(new QComboBox(parent))
    , _nullable(new ThemedCheckBox(parent))
    , _primaryKey(new ThemedCheckBox(parent))
    , _autoIncrement(new ThemedCheckBox(parent))
{
    _name->setPlaceholderText(l10n().columnNameHint());
    _name->setText(definition.name);
    _type->addItems(types);
    // A type missing from the list gives index -1: the box then shows no selection, while the
    // definition keeps its type until the user picks another.
    _type->setCurrentIndex(int(types.indexOf(definition.type)));
    _nullable->setChecked(definition.nullable);
    _primaryKey->setChecked(definition.primaryKey);
    _autoIncrement->setChecked(definition.autoIncrement);
    auto *remove = new QToolButton(parent);
    remove->setObjectName(QStringLiteral("removeColumn"));
    remove->setAutoRaise(true);
    remove->setToolTip(l10n().removeColumn());
    remove->setIcon(lineIcon(LineIcon::Trash, parent->palette().color(QPalette::PlaceholderText), 16));
    _widgets = {_name, _type, _nullable, _primaryKey, _autoIncrement, remove};
    // Name and type, columns 0 and 1, fill their cells; the boxes and the remove button, columns 2
    // to 5, are centred.
    for (int column = 0; column < _widgets.size(); ++column)
        grid->addWidget(_widgets[column], gridRow, column, column >= 2 ? Qt::AlignCenter : Qt::Alignment());

    connect(_name, &QLineEdit::textEdited, this, [this, onChange](const QString &text) {
        _definition.name = text;
        onChange();
    });
    connect(_type, &QComboBox::activated, this, [this, onChange](int index) {
        if (index < 0)
            return;
        _definition.type = _type->itemText(index);
        onChange();
    });
    connect(_nullable, &QCheckBox::toggled, this, [this, onChange](bool on) {
        _definition.nullable = on;
        onChange();
    });
    connect(_primaryKey, &QCheckBox::toggled, this, [this, onChange](bool on) {
        _definition.primaryKey = on;
        if (on) {
            _definition.nullable = false;
            // The definition is already updated above, so the box is changed silently; otherwise
            // its own toggled handler would call onChange a second time for one click.
            const QSignalBlocker block(_nullable);
            _nullable->setChecked(false);
        }
        onChange();
    });
    connect(_autoIncrement, &QCheckBox::toggled, this, [this, onChange](bool on) {
        _definition.autoIncrement = on;
        onChange();
    });
    connect(remove, &QToolButton::clicked, this, [onRemove] { onRemove(); });
}

ColumnBuilderRow::~ColumnBuilderRow()
{
    // The widgets are children of the parent widget, not of this object, so they would stay in the
    // grid if they were not deleted here.
    qDeleteAll(_widgets);
}

void ColumnBuilderRow::addHeader(QGridLayout *grid)
{
    const QStringList captions{l10n().name(), l10n().type(), l10n().nullable(), l10n().primaryKeyShort(),
                               l10n().auto_()};
    // The captions take grid row 0, so column rows must start at row 1. The remove button's column
    // 5 gets no caption.
    for (int column = 0; column < captions.size(); ++column) {
        auto *caption = new QLabel(captions[column]);
        caption->setTextFormat(Qt::PlainText);
        grid->addWidget(caption, 0, column, column >= 2 ? Qt::AlignCenter : Qt::Alignment());
    }
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
}
