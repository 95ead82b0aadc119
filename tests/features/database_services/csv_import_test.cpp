/*
 * Checks how CSV text becomes headers and rows, and how those become INSERT statements in batches.
 * Refusals are compared as "kind: message" text.
 */
#include "dialect_failure.h"
#include "features/database_services/csv/database_csv_service.h"

#include <gtest/gtest.h>

namespace {

TEST(CsvParse, DetectsDelimiterOutsideQuotes)
{
    struct Case {
        QString text;
        QStringList headers;
    };
    // The delimiter seen most often outside quotes wins: "a,b;c;d" has two semicolons against one
    // comma. On a tie, as in "a,b;c", the comma is taken.
    const QList<Case> cases = {
        {"name;age;city\nA;1;X", {"name", "age", "city"}},
        {"a,b;c;d\n1", {"a,b", "c", "d"}},
        {"a,b;c\n1", {"a", "b;c"}},
        {"\"x;y\",b\n1", {"x;y", "b"}},
        {"a\tb\n1\t2", {"a", "b"}},
        {"single\n1", {"single"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DatabaseCsvService().parse(c.text).headers, c.headers) << qPrintable(c.text);
}

TEST(CsvParse, ReadsRecordsAsSpreadsheetsWriteThem)
{
    // The byte order mark and the blanks round headers are dropped. The empty line between records
    // becomes a row of empty values, those at the end vanish, and the short row "3" is filled up
    // to the header's width.
    const DatabaseCsvDocument document = DatabaseCsvService().parse(
        QString(QChar(0xFEFF)) + " id , note\r\n1,\"two\nlines \"\"quoted\"\"\"\n\n3\n\n\n");
    EXPECT_EQ(document.headers, QStringList({"id", "note"}));
    EXPECT_EQ(document.rows, (QList<QStringList>{{"1", "two\nlines \"quoted\""}, {"", ""}, {"3", ""}}));
}

TEST(CsvParse, RefusesMalformedFiles)
{
    struct Case {
        QString text;
        QString expected;
    };
    // The row number counts records, not lines: in the last case the quoted header spans two
    // lines, yet the data after it is row 2.
    const QList<Case> cases = {
        {" \n\t", "format: CSV file is empty."},
        {"a,\"b\n1,2", "format: CSV contains an unterminated quoted field."},
        {"a,  ,c\n1", "format: CSV headers cannot be empty."},
        {"a, a\n1", "format: CSV headers must be unique."},
        {"a,\"x\ny\"\n1,2,3", "format: CSV row 2 has more values than the header."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textOrFailure([&] { return DatabaseCsvService().parse(c.text).headers.join(","); }), c.expected);
    // Headers that differ in case are distinct.
    EXPECT_EQ(DatabaseCsvService().parse("Id,id\n").headers, QStringList({"Id", "id"}));
}

TEST(CsvImport, BatchesRowsIntoInsertStatements)
{
    DatabaseCsvDocument document{{"a", "b", "c"}, {}};
    // 1001 rows in batches of 500 make three statements, the last with a single row.
    for (int i = 0; i < 1001; ++i)
        document.rows.append({QString::number(i), QString(), QStringLiteral(" ")});
    const DatabaseDialectService dialect(DatabaseEngine::postgresql);
    // The mapping is sorted by column index, so the columns come out as x, y, z although z is
    // listed before y.
    DatabaseCsvService::ImportRequest request{500, {{0, "x"}, {2, "z"}, {1, "y"}}, true, {"t"}};
    const QStringList statements = DatabaseCsvService().buildImportSql(dialect, document, request).split("\n\n");
    ASSERT_EQ(statements.size(), 3);
    EXPECT_TRUE(statements.first().startsWith("INSERT INTO \"t\" (\"x\", \"y\", \"z\") VALUES\n  ('0', NULL, ' '),"));
    EXPECT_EQ(statements.last(), "INSERT INTO \"t\" (\"x\", \"y\", \"z\") VALUES\n  ('1000', NULL, ' ');");
    // A batch size of 0 is treated as 1, so two rows give two statements.
    request.batchSize = 0;
    request.emptyAsNull = false;
    document.rows.resize(2);
    EXPECT_EQ(DatabaseCsvService().buildImportSql(dialect, document, request).count("INSERT"), 2);
    // The batch size is also capped: 600 rows would fit one batch of 1000 but are split in two.
    request.batchSize = 1000;
    document.rows.resize(600, {"1", "2", "3"});
    EXPECT_EQ(DatabaseCsvService().buildImportSql(dialect, document, request).count("INSERT"), 2);
}

TEST(CsvImport, RefusesEmptyOrAmbiguousMappings)
{
    const DatabaseDialectService dialect(DatabaseEngine::mysql);
    const DatabaseCsvDocument document{{"a", "b"}, {{"1", "2"}}};
    // Returns the statements or the refusal as text, so each case below is one line.
    auto build = [&](const DatabaseCsvDocument &doc, QMap<int, QString> mapping) {
        return textOrFailure([&] {
            return DatabaseCsvService().buildImportSql(dialect, doc, {10, mapping, false, {"t"}});
        });
    };
    EXPECT_EQ(build({{"a"}, {}}, {{0, "a"}}), "format: CSV file has no data rows.");
    EXPECT_EQ(build(document, {}), "format: Map at least one CSV column.");
    EXPECT_EQ(build(document, {{0, "a"}, {1, "a"}}), "format: A destination column can only be mapped once.");
}

} // namespace
