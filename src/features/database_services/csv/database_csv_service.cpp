/*
 * Turns delimited text into headers and rows of equal width, then turns those rows into INSERT
 * statements. Parsing guesses the delimiter from the first line, splits the text into records and
 * checks the header row. The import step takes the resulting document with a column mapping and
 * asks the dialect for one statement per batch. The document handed from one step to the other is
 * all they share, and input that fails a check ends either step with a FormatError.
 */
#include "features/database_services/csv/database_csv_service.h"

#include "core/failure_kind.h"

#include <QSet>

namespace {

// Counts each candidate outside quotes on the first line and takes the most frequent. The strict
// comparison keeps the earlier candidate on a tie, and a line with none of them yields a comma.
// For "a,b";c;d the comma is quoted, so the semicolon wins 2 to 0.
QChar detectCsvDelimiter(QStringView text)
{
    qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    QStringView line = lineEnd < 0 ? text : text.first(lineEnd);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    const QChar candidates[] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    QChar best = candidates[0];
    int bestCount = 0;
    for (const QChar candidate : candidates) {
        int count = 0;
        bool quoted = false;
        for (const QChar c : line) {
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (c == candidate && !quoted)
                ++count;
        }
        if (count > bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    return best;
}

QList<QStringList> readCsvRecords(QStringView text, QChar delimiter)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            // Inside quotes a doubled quote stands for one character: "a""b" reads as a"b. The
            // second quote is skipped, or it would close the field.
            if (quoted && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (quoted) {
            field += c;
        } else if (c == delimiter) {
            record.append(field);
            field.clear();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR followed by LF is a single line break; without the skip the LF would add a record
            // holding one empty field.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            record.append(field);
            records.append(record);
            record.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    if (quoted)
        throw FormatError(FailureKind::DatabaseCsvUnterminatedQuote,
                          QStringLiteral("CSV contains an unterminated quoted field."));
    // Text without a final line break leaves its last record pending. Testing the record as well
    // keeps a trailing empty field, so "a," gives two fields.
    if (!field.isEmpty() || !record.isEmpty()) {
        record.append(field);
        records.append(record);
    }
    return records;
}

bool allFieldsEmpty(const QStringList &record)
{
    for (const QString &field : record) {
        if (!field.isEmpty())
            return false;
    }
    return true;
}

} // namespace

DatabaseCsvDocument DatabaseCsvService::parse(const QString &text) const
{
    QStringView body(text);
    // A byte-order mark is no part of the first header.
    if (body.startsWith(QChar(0xFEFF)))
        body = body.sliced(1);
    if (body.trimmed().isEmpty())
        throw FormatError(FailureKind::DatabaseCsvEmpty, QStringLiteral("CSV file is empty."));
    QList<QStringList> records = readCsvRecords(body, detectCsvDelimiter(body));
    // A blank line reads as one empty field. Such records are dropped at the end only; between
    // data rows they stay, and the first record is kept for the header checks.
    while (records.size() > 1 && allFieldsEmpty(records.last()))
        records.removeLast();
    if (records.isEmpty() || records.first().isEmpty())
        throw FormatError(FailureKind::DatabaseCsvNoHeader, QStringLiteral("CSV header row is missing."));
    DatabaseCsvDocument document;
    QSet<QString> seen;
    for (const QString &field : records.first()) {
        const QString header = field.trimmed();
        if (header.isEmpty())
            throw FormatError(FailureKind::DatabaseCsvEmptyHeader, QStringLiteral("CSV headers cannot be empty."));
        if (seen.contains(header))
            throw FormatError(FailureKind::DatabaseCsvDuplicateHeader, QStringLiteral("CSV headers must be unique."));
        seen.insert(header);
        document.headers.append(header);
    }
    for (qsizetype i = 1; i < records.size(); ++i) {
        QStringList row = records.at(i);
        // The reported number counts records with the header as 1, so line breaks inside quoted
        // fields do not raise it.
        if (row.size() > document.headers.size())
            throw FormatError(FailureKind::DatabaseCsvRowTooLong,
                              QStringLiteral("CSV row %1 has more values than the header.").arg(i + 1),
                              {QString::number(i + 1)});
        while (row.size() < document.headers.size())
            row.append(QString());
        document.rows.append(row);
    }
    return document;
}

QString DatabaseCsvService::buildImportSql(const DatabaseDialectService &dialect, const DatabaseCsvDocument &document,
                                           const ImportRequest &request) const
{
    if (document.rows.isEmpty())
        throw FormatError(FailureKind::DatabaseCsvNoRows, QStringLiteral("CSV file has no data rows."));
    if (request.columnMapping.isEmpty())
        throw FormatError(FailureKind::DatabaseCsvNothingMapped, QStringLiteral("Map at least one CSV column."));
    QSet<QString> destinations;
    for (const QString &destination : request.columnMapping) {
        if (destinations.contains(destination))
            throw FormatError(FailureKind::DatabaseCsvColumnMappedTwice,
                              QStringLiteral("A destination column can only be mapped once."));
        destinations.insert(destination);
    }
    // A size of 0 or less becomes 1, without which the loop below could not advance. With 1200
    // rows and a size of 500 the batches hold 500, 500 and 200 rows.
    const int batchSize = std::clamp(request.batchSize, 1, 500);
    QStringList statements;
    for (qsizetype start = 0; start < document.rows.size(); start += batchSize) {
        QList<DatabaseRowValues> batch;
        const qsizetype end = std::min(document.rows.size(), start + batchSize);
        for (qsizetype i = start; i < end; ++i) {
            const QStringList &row = document.rows.at(i);
            DatabaseRowValues values;
            // QMap iterates in key order, so the rows of a batch all list their columns in the
            // same order.
            for (auto it = request.columnMapping.cbegin(); it != request.columnMapping.cend(); ++it) {
                // A position outside the row gives an empty string, which then follows the
                // emptyAsNull rule like a blank cell.
                const QString cell = row.value(it.key());
                values.append({it.value(), request.emptyAsNull && cell.isEmpty() ? std::nullopt
                                                                                 : std::optional<QString>(cell)});
            }
            batch.append(values);
        }
        statements.append(dialect.insertRowsSql(request.table, batch));
    }
    return statements.join(QStringLiteral("\n\n"));
}
