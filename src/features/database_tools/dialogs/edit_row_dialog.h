#pragma once

#include "features/database_services/dialect/database_dialect_service.h"
#include "features/database_services/results/database_query_result.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

// Edits, adds or deletes one row of a tab's result and closes with that one statement for
// the review tab. The row is matched by its primary key where the table has one, else by all
// of its original values; every value reaches the text only through the dialect's literals,
// binary ones as binary literals. A row whose bytes did not survive as text and that has no
// key cannot be matched, and says so.
class EditRowDialog : public QDialog {
    Q_OBJECT
public:
    // dialect: the session's, so MySQL literals follow the server's sql_mode. key: the table's
    // primary key, no columns when it has none.
    EditRowDialog(DatabaseDialectService dialect, DatabaseTableRef table, DatabaseQueryResult result,
                  std::optional<int> rowIndex, DatabaseTableKey key = {}, QWidget *parent = nullptr);

    struct Value {
        QString column;
        std::optional<QString> original;
        QLineEdit *edit = nullptr;
        QCheckBox *use = nullptr;
        QCheckBox *null = nullptr;
    };
    const QList<Value> &values() const { return _values; }
    bool inserting() const { return !_rowIndex.has_value(); }
    std::optional<QString> statement() const { return _statement; }
    std::optional<QString> errorText() const { return _errorText; }

    void stageUpdate();
    void stageInsert();
    void stageDelete();

private:
    // True when the row is matched by its whole primary key.
    bool keyed() const;
    // The number columns the row is matched by.
    QStringList matchedNumbers() const;
    // The values the row is matched by; throws when a binary one did not survive as text.
    DatabaseRowValues original() const;
    DatabaseRowValues changes() const;
    DatabaseRowValues insertValues() const;
    std::optional<QString> current(const Value &value) const;
    void stage(const std::function<QString()> &build);
    void edited();
    void updateEnabled();

    DatabaseDialectService _dialect;
    DatabaseTableRef _table;
    std::optional<int> _rowIndex;
    DatabaseTableKey _key;
    QStringList _binary;
    QStringList _numbers;
    QList<Value> _values;
    QLabel *_error;
    std::optional<QString> _errorText;
    std::optional<QString> _statement;
};
