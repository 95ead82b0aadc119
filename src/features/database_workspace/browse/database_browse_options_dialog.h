#pragma once

#include "features/database_workspace/browse/database_browse_options.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

// "Filter and sort" of a browsed table. Edits a copy of the tab's options; options()
// gives them as they stand, without checks: a filter only while "Filter rows" is on, no
// value for the NULL tests, the value untrimmed otherwise. On Redis the only column is the
// key, three operators are offered and there is no order.
class DatabaseBrowseOptionsDialog : public QDialog {
    Q_OBJECT
public:
    static const QList<int> kPageSizes;

    DatabaseBrowseOptionsDialog(QStringList columns, const DatabaseBrowseOptions &current, bool redis,
                                QWidget *parent = nullptr);

    DatabaseBrowseOptions options() const;
    static QList<DatabaseFilterOperator> operatorsFor(bool redis);

    QCheckBox *filterSwitch() const { return _filter; }
    QComboBox *columnChoice() const { return _column; }
    QComboBox *operatorChoice() const { return _operator; }
    QLineEdit *valueField() const { return _value; }
    QComboBox *sortChoice() const { return _sort; }
    QComboBox *pageSizeChoice() const { return _pageSize; }
    QCheckBox *descendingBox() const { return _descending; }
    QPushButton *applyButton() const { return _apply; }

private:
    void update();
    DatabaseFilterOperator chosenOperator() const;

    bool _redis;
    QCheckBox *_filter;
    QWidget *_filterRow;
    QComboBox *_column;
    QComboBox *_operator;
    QLineEdit *_value;
    QComboBox *_sort;
    QComboBox *_pageSize;
    QCheckBox *_descending;
    QPushButton *_apply;
};
