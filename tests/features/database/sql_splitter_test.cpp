/*
 * Feeds whole scripts to splitSQL and compares the statements that come back, then checks the
 * places recorded in the chunks. A cut is made only at a semicolon the dialect reads as
 * punctuation, so one inside a string, comment, quoted name or dollar quote does not split. A
 * chunk keeps its own semicolon, while blanks and plain comments before it are left out.
 */
#include "features/database/sql/splitter.h"

#include <gtest/gtest.h>

using namespace sql;

namespace {

struct SplitCase {
    DialectType dialect;
    QString script;
    QStringList statements;
};

QStringList contents(const QList<SQLChunk> &chunks)
{
    QStringList out;
    for (const SQLChunk &chunk : chunks)
        out << chunk.content;
    return out;
}

} // namespace

// The same script can split differently by dialect: a $$ body stays whole in pg but is cut at its
// inner semicolon in mysql, and [a;b] is one name in mssql and sqlite but two pieces in oracle.
TEST(SqlSplitter, CutsAtSemicolonsTheDialectReadsAsPunctuation)
{
    // A comment inside a statement or behind its last word stays with it, as in "select 1 --
    // tail", but one that follows the semicolon belongs to no statement and is dropped. A quote
    // that is never closed protects nothing, so "select 'a; b" is cut at the semicolon. BEGIN and
    // END do not group either: their inner statements come out one by one.
    const SplitCase cases[] = {
        {DialectType::mysql, QStringLiteral("select 1; select 2;"), {"select 1;", "select 2;"}},
        {DialectType::mysql, QStringLiteral("select 1"), {"select 1"}},
        {DialectType::mysql, QStringLiteral("select 1;x"), {"select 1;", "x"}},
        {DialectType::pg, QStringLiteral("  -- note\n select 1 ;  "), {"select 1 ;"}},
        {DialectType::pg, QStringLiteral("select ';' ; x"), {"select ';' ;", "x"}},
        // Empty statements are none, whatever comments they hold.
        {DialectType::pg, QStringLiteral(";select 1;"), {"select 1;"}},
        {DialectType::pg, QStringLiteral("a;;b;"), {"a;", "b;"}},
        {DialectType::pg, QStringLiteral("a; /* c */ ; -- d\n;b"), {"a;", "b"}},
        {DialectType::mysql, QStringLiteral("/*!40101 SET NAMES utf8mb4 */;\n/*!40014 SET FOREIGN_KEY_CHECKS=0 */;\nselect 1;"),
         {"/*!40101 SET NAMES utf8mb4 */;", "/*!40014 SET FOREIGN_KEY_CHECKS=0 */;", "select 1;"}},
        // MariaDB's own executable comments, as its dumps write them.
        {DialectType::mysql, QStringLiteral("/*M!100616 SET @OLD_NOTE_VERBOSITY=@@NOTE_VERBOSITY, NOTE_VERBOSITY=0 */;\nselect 1;"),
         {"/*M!100616 SET @OLD_NOTE_VERBOSITY=@@NOTE_VERBOSITY, NOTE_VERBOSITY=0 */;", "select 1;"}},
        {DialectType::mysql, QStringLiteral("select 1; /*M!100100 SET x=1 */"), {"select 1;", "/*M!100100 SET x=1 */"}},
        // No server reaches the highest version: the comment runs nothing.
        {DialectType::mysql, QStringLiteral("select 1; /*M!999999\\- enable the sandbox mode */"), {"select 1;"}},
        {DialectType::mysql, QStringLiteral("select 1; /*!999999 SET x=1 */"), {"select 1;"}},
        {DialectType::mysql, QStringLiteral("/* plain */; select 1"), {"select 1"}},
        {DialectType::pg, QStringLiteral("  -- a\n/* b */ \n"), {}},
        {DialectType::pg, QStringLiteral("select 'a; b"), {"select 'a;", "b"}},
        {DialectType::pg, QStringLiteral("select 1; -- tail"), {"select 1;"}},
        {DialectType::pg, QStringLiteral("select 1 -- tail"), {"select 1 -- tail"}},
        {DialectType::pg, QStringLiteral("do $$ begin x; end $$; select 1"), {"do $$ begin x; end $$;", "select 1"}},
        {DialectType::mysql, QStringLiteral("do $$ begin x; end $$;"), {"do $$ begin x;", "end $$;"}},
        {DialectType::mssql, QStringLiteral("select [a;b] from t; go"), {"select [a;b] from t;", "go"}},
        {DialectType::sqlite, QStringLiteral("select [a;b], `c;d` from t"), {"select [a;b], `c;d` from t"}},
        {DialectType::oracle, QStringLiteral("select [a;b] from t"), {"select [a;", "b] from t"}},
        {DialectType::mysql, QStringLiteral("select 1 # a;b\n; select 2"), {"select 1 # a;b\n;", "select 2"}},
        {DialectType::mysql, QStringLiteral("select 1 /* ; */; select \"a;\""), {"select 1 /* ; */;", "select \"a;\""}},
        {DialectType::pg, QStringLiteral("BEGIN x; y; END;"), {"BEGIN x;", "y;", "END;"}},
        {DialectType::redis, QStringLiteral("SET a 'x;y'; GET a"), {"SET a 'x;y';", "GET a"}},
        {DialectType::mongodb, QStringLiteral("db.c.find({a: ';'}); show dbs"), {"db.c.find({a: ';'});", "show dbs"}},
    };
    for (const SplitCase &c : cases)
        EXPECT_EQ(contents(splitSQL(c.dialect, c.script)), c.statements) << c.script.toStdString();
}

// Start and end are the places of the first and last character of the content. "select 1;" fills
// cursors 0 to 8, the blank at 9 belongs to neither chunk, and the second statement fills 10 to
// 18.
TEST(SqlSplitter, ChunksKnowTheirPlaces)
{
    const QList<SQLChunk> two = splitSQL(DialectType::mysql, QStringLiteral("select 1; select 2;"));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(0).start.cursor, 0);
    EXPECT_EQ(two.at(0).end.cursor, 8);
    EXPECT_EQ(two.at(1).start.cursor, 10);
    EXPECT_EQ(two.at(1).end.cursor, 18);

    const QList<SQLChunk> indented = splitSQL(DialectType::pg, QStringLiteral("  -- note\n select 1 ;  "));
    ASSERT_EQ(indented.size(), 1);
    EXPECT_EQ(indented.first().start, (Pos{11, 2, 2}));
    EXPECT_EQ(indented.first().end, (Pos{20, 2, 11}));
    EXPECT_EQ(indented.first().toString(), QStringLiteral("cursor:[11 - 20]; pos:[2:2 - 2:11]; content: select 1 ;"));

    // Cutting the script by the recorded cursors must give the content back, also after \r\n and a
    // lone \r. The length needs the added 1 because the end cursor is the last character itself.
    const QString script = QStringLiteral("a;\r\n  bb;\rc");
    for (const SQLChunk &chunk : splitSQL(DialectType::pg, script))
        EXPECT_EQ(script.mid(chunk.start.cursor, chunk.end.cursor - chunk.start.cursor + 1), chunk.content);
}

// An empty script gives one empty chunk, unlike a script of nothing but blanks and comments, which
// gives none. Its start and end are equal, just as for a chunk of one character, so only the
// content tells the two apart.
TEST(SqlSplitter, EmptyScriptGivesOneEmptyChunk)
{
    const QList<SQLChunk> chunks = splitSQL(DialectType::sqlite, QString());
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks.first().content, QString());
    EXPECT_EQ(chunks.first().start, (Pos{0, 1, 1}));
    EXPECT_EQ(chunks.first().end, (Pos{0, 1, 1}));
}
