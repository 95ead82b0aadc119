/*
 * Checks how a query script is cut into statements for several database engines, and which of
 * those statements a caret or selection would run. Tables of cases feed split() and statementAt(),
 * and single tests pin the character offsets that the tables leave out. The two belong together:
 * statementAt() finds its statement through spans like those split() reports, so a changed span
 * end can move the caret to another statement.
 */
#include "features/database_services/selection/database_query_selection_service.h"

#include <gtest/gtest.h>

namespace {

// Drops the offsets so that the table compares text alone; start and end are checked by the
// StatementSplitSpans tests.
QStringList sqlOf(const QList<DatabaseStatement> &statements)
{
    QStringList out;
    for (const DatabaseStatement &statement : statements)
        out.append(statement.sql);
    return out;
}

// The name becomes the suffix of the generated test's name, so it must be unique in the table and
// hold only letters, digits and underscores.
struct SplitCase {
    const char *name;
    DatabaseEngine engine;
    QString text;
    QStringList statements;
};

class StatementSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(StatementSplit, GivesTheStatementsTheEngineToolWouldRun)
{
    const SplitCase &c = GetParam();
    EXPECT_EQ(sqlOf(DatabaseQuerySelectionService().split(c.engine, c.text)), c.statements);
}

// Whether the terminator stays in the text depends on the path taken. Plain splitting keeps it
// ("SELECT 1;"), while a DELIMITER script loses it ("CALL p()"). A delimiter there counts only at
// the end of a line, so "SELECT 1; SELECT 2;" on one line stays one statement. GO separates in
// either case and with a trailing comment, but "GO 5" stays in the text as part of the second
// statement.
INSTANTIATE_TEST_SUITE_P(
    Engines, StatementSplit,
    testing::Values(
        SplitCase{"blank", DatabaseEngine::postgresql, "  \n \n  ", {}},
        SplitCase{"mssqlGoWithComment", DatabaseEngine::sqlServer, "SELECT 1;\ngo -- next\nSELECT 2",
                  {"SELECT 1;", "SELECT 2"}},
        SplitCase{"mssqlGoWithCountIsNoSeparator", DatabaseEngine::sqlServer, "SELECT 1;\nGO 5\nSELECT 2",
                  {"SELECT 1;", "GO 5\nSELECT 2"}},
        SplitCase{"mssqlWithoutGoUsesSplitter", DatabaseEngine::sqlServer, "SELECT 1; SELECT 2;",
                  {"SELECT 1;", "SELECT 2;"}},
        SplitCase{"oracleSlashKeepsBlock", DatabaseEngine::oracle,
                  "BEGIN\n  x := 1;\n  y := 2;\nEND;\n/\nSELECT 1 FROM dual",
                  {"BEGIN\n  x := 1;\n  y := 2;\nEND;", "SELECT 1 FROM dual"}},
        SplitCase{"mysqlDelimiterBatch", DatabaseEngine::mysql,
                  "DELIMITER $$\nCREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\nEND $$\nDELIMITER ;\nCALL p();",
                  {"CREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\nEND", "CALL p()"}},
        SplitCase{"mysqlTwoOnOneLineStayOne", DatabaseEngine::mysql, "DELIMITER ;\nSELECT 1; SELECT 2;",
                  {"SELECT 1; SELECT 2"}},
        SplitCase{"mysqlProcedureWithoutDelimiter", DatabaseEngine::mysql,
                  "CREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND;",
                  {"CREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND;"}},
        SplitCase{"mysqlPlainScript", DatabaseEngine::mysql, "SELECT 1;\nSELECT 'a;b';",
                  {"SELECT 1;", "SELECT 'a;b';"}},
        SplitCase{"redisLines", DatabaseEngine::redis, "SET a 1\n# note\n\n  GET a", {"SET a 1", "GET a"}},
        SplitCase{"redisWithSemicolonUsesSplitter", DatabaseEngine::redis, "SET a 1; GET a", {"SET a 1;", "GET a"}}),
    [](const testing::TestParamInfo<SplitCase> &info) { return info.param.name; });

TEST(StatementSplitSpans, CommentedDoBlockIsOneStatementFromItsFirstComment)
{
    // The line break at offset 0 is left out, so the span starts at 1, with the first comment. The
    // semicolon inside the $$ body must not end the statement.
    const QString text = QStringLiteral("\n-- one\n-- two\ndo $$ begin perform 1; end $$;");
    const QList<DatabaseStatement> statements = DatabaseQuerySelectionService().split(DatabaseEngine::postgresql, text);
    ASSERT_EQ(statements.size(), 1);
    EXPECT_EQ(statements.first().start, 1);
    EXPECT_EQ(statements.first().end, text.size());
    EXPECT_TRUE(statements.first().sql.startsWith(QStringLiteral("-- one")));
}

TEST(StatementSplitSpans, RedisStatementStartsAfterItsIndent)
{
    const QList<DatabaseStatement> statements =
        DatabaseQuerySelectionService().split(DatabaseEngine::redis, QStringLiteral("SET a 1\n  GET a"));
    ASSERT_EQ(statements.size(), 2);
    // "SET a 1" fills 0 to 7, the line break is at 7 and the indent at 8 and 9, so "GET a" runs
    // from 10 to 15.
    EXPECT_EQ(statements.at(1), (DatabaseStatement{QStringLiteral("GET a"), 10, 15}));
}

TEST(StatementSplitSpans, BatchStartIncludesBlankLinesAndSkipsSeparators)
{
    // Spans here are counted in whole lines, a line break included. "A" takes 0 to 2 and GO takes
    // 2 to 5; the blank line at 5 opens the second batch. Its end of 8 counts a line break after
    // "B" although the text is only 7 long, so an end may lie one past the text.
    const QList<DatabaseStatement> statements =
        DatabaseQuerySelectionService().split(DatabaseEngine::sqlServer, QStringLiteral("A\nGO\n\nB"));
    ASSERT_EQ(statements.size(), 2);
    EXPECT_EQ(statements.at(0), (DatabaseStatement{QStringLiteral("A"), 0, 2}));
    EXPECT_EQ(statements.at(1), (DatabaseStatement{QStringLiteral("B"), 5, 8}));
}

struct CaretCase {
    const char *name;
    int start;
    int end;
    QString expected;
};

class StatementAtCaret : public testing::TestWithParam<CaretCase> {};

// "SELECT 1;" spans 0..9, "SELECT 2;" 10..19 (the splitter's spans end one past the ";").
TEST_P(StatementAtCaret, PicksSelectionOrStatementUnderCaret)
{
    const QString text = QStringLiteral("SELECT 1; SELECT 2;  ");
    const CaretCase &c = GetParam();
    EXPECT_EQ(DatabaseQuerySelectionService().statementAt(DatabaseEngine::postgresql, text, c.start, c.end), c.expected);
}

// The selection from 10 back to 4 is read as 4 to 10, "CT 1; ", and trimmed. A caret at 9 still
// belongs to the first statement because a span's end counts as inside. The text is 21 long, so 21
// and the clamped 500 both lie behind the last statement and fall back to it.
INSTANTIATE_TEST_SUITE_P(Carets, StatementAtCaret,
                         testing::Values(CaretCase{"backwardSelection", 10, 4, "CT 1;"},
                                         CaretCase{"insideFirst", 3, 3, "SELECT 1;"},
                                         CaretCase{"justAfterFirst", 9, 9, "SELECT 1;"},
                                         CaretCase{"insideSecond", 12, 12, "SELECT 2;"},
                                         CaretCase{"afterScriptRunsLast", 21, 21, "SELECT 2;"},
                                         CaretCase{"clampedBeyondText", 500, 500, "SELECT 2;"}),
                         [](const testing::TestParamInfo<CaretCase> &info) { return info.param.name; });

TEST(StatementAtCaretGap, CaretOnSharedBoundaryPicksEarlierStatement)
{
    // Delimiter batches end where the next one starts: at offset 22.
    const QString text = QStringLiteral("DELIMITER ;\nSELECT 1;\nSELECT 2;");
    // Offset 22 is both the end of the first batch and the start of the second, and the earlier
    // one wins; from 23 on only the second matches.
    EXPECT_EQ(DatabaseQuerySelectionService().statementAt(DatabaseEngine::mysql, text, 22, 22), QStringLiteral("SELECT 1"));
    EXPECT_EQ(DatabaseQuerySelectionService().statementAt(DatabaseEngine::mysql, text, 23, 23), QStringLiteral("SELECT 2"));
}

TEST(StatementAtCaretGap, CaretBeforeFirstStatementOrInBlankTextRunsNothing)
{
    const DatabaseQuerySelectionService service;
    // Falling back to a neighbour works only backwards: with no statement before the caret the
    // result is empty. QString() equals an empty string too, so null and empty are not told apart
    // here.
    EXPECT_EQ(service.statementAt(DatabaseEngine::postgresql, QStringLiteral("   SELECT 1;"), 1, 1), QString());
    EXPECT_EQ(service.statementAt(DatabaseEngine::postgresql, QStringLiteral(" \n "), 1, 1), QString());
}

} // namespace
