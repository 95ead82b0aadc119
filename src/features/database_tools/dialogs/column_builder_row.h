#pragma once

#include "features/database_services/dialect/dialect_records.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;

// One editable column of the create table grid. Every change writes the definition and
// then calls onChange; ticking primary key also clears nullable.
class ColumnBuilderRow : public QObject {
    Q_OBJECT
public:
    ColumnBuilderRow(DatabaseColumnDefinition &definition, const QStringList &types, QGridLayout *grid, int gridRow,
                     std::function<void()> onChange, std::function<void()> onRemove, QWidget *parent);
    ~ColumnBuilderRow() override;

    QLineEdit *nameEdit() const { return _name; }
    QComboBox *typeBox() const { return _type; }
    QCheckBox *nullableBox() const { return _nullable; }
    QCheckBox *primaryKeyBox() const { return _primaryKey; }
    QCheckBox *autoIncrementBox() const { return _autoIncrement; }
    // Name, type, the three boxes and the remove button, left to right.
    const QList<QWidget *> &widgets() const { return _widgets; }

    // The captions above the rows: Name, Type, Nullable, PK, Auto.
    static void addHeader(QGridLayout *grid);

private:
    DatabaseColumnDefinition &_definition;
    QList<QWidget *> _widgets;
    QLineEdit *_name;
    QComboBox *_type;
    QCheckBox *_nullable;
    QCheckBox *_primaryKey;
    QCheckBox *_autoIncrement;
};
