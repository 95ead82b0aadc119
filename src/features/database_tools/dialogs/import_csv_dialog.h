#pragma once

#include "features/database_services/csv/database_csv_service.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;

// Maps the columns of a parsed CSV file to the table's columns and stages the whole file
// as batched INSERT statements for the review tab. It never touches the database.
class ImportCsvDialog : public QDialog {
    Q_OBJECT
public:
    // dialect: the session's, so MySQL literals follow the server's sql_mode.
    ImportCsvDialog(QString fileName, DatabaseDialectService dialect, DatabaseTableRef table,
                    DatabaseCsvDocument document, QStringList columns, QWidget *parent = nullptr);

    // Per CSV header: the target column, or none when skipped.
    QList<std::optional<QString>> mapping() const { return _mapping; }
    void setMapping(int header, const std::optional<QString> &column);
    void setRowsPerStatement(int rows);
    void setEmptyAsNull(bool on);
    std::optional<QString> sql() const { return _sql; }
    std::optional<QString> errorText() const { return _errorText; }
    void stage();

    static constexpr int kPreviewRows = 8;

private:
    void edited();

    QString _fileName;
    DatabaseDialectService _dialect;
    DatabaseTableRef _table;
    DatabaseCsvDocument _document;
    QStringList _columns;
    QList<std::optional<QString>> _mapping;
    QList<QComboBox *> _mappingBoxes;
    int _rowsPerStatement = 100;
    QComboBox *_rowsBox;
    QCheckBox *_emptyAsNull;
    QLabel *_error;
    std::optional<QString> _errorText;
    std::optional<QString> _sql;
};
