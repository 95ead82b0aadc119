#pragma once

#include "features/database_services/dialect/database_dialect_service.h"

#include <QList>
#include <QMap>
#include <QStringList>

struct DatabaseCsvDocument {
    QStringList headers;
    QList<QStringList> rows;
    bool operator==(const DatabaseCsvDocument &) const = default;
};

// Reads CSV or TSV text (guessing the delimiter) and turns mapped rows into batches of
// INSERT statements of the dialect. Failures are FormatError with a sentence for the user.
class DatabaseCsvService {
public:
    DatabaseCsvDocument parse(const QString &text) const;

    struct ImportRequest {
        int batchSize = 500;
        // CSV column position -> destination column, in CSV column order.
        QMap<int, QString> columnMapping;
        bool emptyAsNull = false;
        DatabaseTableRef table;
    };
    QString buildImportSql(const DatabaseDialectService &dialect, const DatabaseCsvDocument &document,
                           const ImportRequest &request) const;
};
