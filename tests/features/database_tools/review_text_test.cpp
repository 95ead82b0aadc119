/*
 * Checks the text of a review tab: statements that have run are cut out of it, what remains keeps
 * its wording, and a new statement can be appended. The functions under test work on strings, so
 * no connection or dialog is needed.
 */
#include "features/database_tools/commands/database_data_commands.h"

#include <gtest/gtest.h>

namespace {

// The strings in ran are the statements as they were executed, and kept is the exact text expected
// afterwards, comments and inner blank lines included.
struct ReviewTextCase {
    const char *name;
    DatabaseEngine engine;
    QString text;
    QStringList ran;
    QString kept;
};

TEST(ReviewText, StatementsThatRanLeaveAndTheRestStaysAsWritten)
{
    const QString two = "UPDATE t SET a = 1 WHERE id = 1;\n\nUPDATE t SET a = 2 WHERE id = 2;";
    // A statement that no longer appears in the text removes nothing, as in the edited case. Redis
    // commands are separated by line ends and carry no semicolon.
    const QList<ReviewTextCase> cases = {
        {"all ran", DatabaseEngine::postgresql, two,
         {"UPDATE t SET a = 1 WHERE id = 1;", "UPDATE t SET a = 2 WHERE id = 2;"}, ""},
        {"stopped at the second", DatabaseEngine::postgresql, two, {"UPDATE t SET a = 1 WHERE id = 1;"},
         "UPDATE t SET a = 2 WHERE id = 2;"},
        {"the one under the caret ran", DatabaseEngine::postgresql, two, {"UPDATE t SET a = 2 WHERE id = 2;"},
         "UPDATE t SET a = 1 WHERE id = 1;"},
        // Two equal statements: the run took the first.
        {"equal statements", DatabaseEngine::postgresql, "DELETE FROM t;\n\nINSERT INTO t VALUES (1);\n\nDELETE FROM t;",
         {"DELETE FROM t;"}, "INSERT INTO t VALUES (1);\n\nDELETE FROM t;"},
        {"edited after the run began", DatabaseEngine::postgresql, "SELECT 2;", {"SELECT 1;"}, "SELECT 2;"},
        {"comments stay", DatabaseEngine::postgresql, "DELETE FROM a;\n-- then b\nDELETE FROM b;", {"DELETE FROM a;"},
         "-- then b\nDELETE FROM b;"},
        {"redis lines", DatabaseEngine::redis, "SET a 1\nSET b 2\nDEL c", {"SET a 1", "SET b 2"}, "DEL c"},
    };
    for (const ReviewTextCase &c : cases) {
        const QStringList ran = c.ran;
        EXPECT_EQ(DatabaseDataCommands::withoutRunStatements(c.engine, c.text, ran), c.kept) << c.name;
    }
    // A statement staged into an emptied review tab starts it.
    EXPECT_EQ(DatabaseDataCommands::appendStatement("\n ", "DELETE x;"), "DELETE x;");
}

} // namespace
