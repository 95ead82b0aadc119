// What the workspace tells the database assistant about a tab: the schema outline, the
// editor's text and the active result.
#include "features/database_workspace/screen/database_ai_context_builder.h"

#include <gtest/gtest.h>

namespace {

// Rows are numbered from 1, and row 2 has no name, so any result of two or more rows also shows
// how a NULL is written. For example, peopleResult(3) holds 1/p1, 2/NULL and 3/p3.
DatabaseQueryResult peopleResult(int rows)
{
    DatabaseQueryResult result;
    result.columns = {{QStringLiteral("id"), QStringLiteral("number")}, {QStringLiteral("name"), QStringLiteral("char")}};
    for (int row = 1; row <= rows; ++row)
        result.rows.appendRow({QString::number(row), row == 2 ? std::nullopt : std::optional(QStringLiteral("p%1").arg(row))});
    result.affectedRows = 0;
    return result;
}

TEST(DatabaseAiContext, OutlinesTheTreeDepthFirstWithTypes)
{
    const QList<MetaDataNode> tree{MetaDataNode::parent(
        MetaType::database, "shop",
        {MetaDataNode::parent(MetaType::schema, "public",
                              {MetaDataNode::parent(MetaType::table, "orders",
                                                    {MetaDataNode::leaf(MetaType::column, "id", DataType::number),
                                                     MetaDataNode::leaf(MetaType::column, "doc", QStringLiteral("jsonb"))})}),
         MetaDataNode::parent(MetaType::schema, "empty")})};
    const DatabaseAiContext context =
        database_ai_context::build(DatabaseEngine::postgresql, tree, "  SELECT 1\n", nullptr, true);
    // Each level adds two spaces. "empty" comes after the whole of "public", although both are
    // children of "shop", which is what shows that the walk is depth-first. A column's type prints
    // the same way whether the leaf got a DataType or a raw string such as "jsonb".
    EXPECT_EQ(context.schema, "database: shop\n"
                              "  schema: public\n"
                              "    table: orders\n"
                              "      column: id (number)\n"
                              "      column: doc (jsonb)\n"
                              "  schema: empty");
    EXPECT_EQ(context.editorSql, "  SELECT 1\n") << "the editor's text as it is";
    EXPECT_EQ(context.resultContext, "") << "no result, no result lines, even with sample rows asked for";
    EXPECT_EQ(context.engine, DatabaseEngine::postgresql);

    // An empty tree gives a placeholder instead of an empty outline.
    EXPECT_EQ(database_ai_context::build(DatabaseEngine::redis, {}, {}, nullptr, false).schema, "(metadata unavailable)");
}

TEST(DatabaseAiContext, TheOutlineStopsAtThreeHundredLines)
{
    QList<MetaDataNode> columns;
    for (int i = 0; i < 1000; ++i)
        columns.append(MetaDataNode::leaf(MetaType::column, QStringLiteral("c%1").arg(i), DataType::number));
    const QList<MetaDataNode> tree{MetaDataNode::parent(MetaType::table, "wide", columns)};
    const QStringList lines =
        database_ai_context::build(DatabaseEngine::sqlite, tree, {}, nullptr, false).schema.split('\n');
    // The limit counts outline lines, not columns. The table's own line takes one of the 300,
    // leaving 299 for columns c0 to c298, and no line is added to say that the outline was cut.
    ASSERT_EQ(lines.size(), 300);
    EXPECT_EQ(lines.last(), "  column: c298 (number)");
}

TEST(DatabaseAiContext, SampleRowsOnlyWhenAskedAndAtMostFive)
{
    const DatabaseQueryResult result = peopleResult(7);
    const QString without = database_ai_context::build(DatabaseEngine::mysql, {}, {}, &result, false).resultContext;
    // The row count is reported even when sample rows are not asked for.
    EXPECT_EQ(without, "Columns: id (number), name (char)\nReturned 7 rows; affected 0.");
    const QStringList with =
        database_ai_context::build(DatabaseEngine::mysql, {}, {}, &result, true).resultContext.split('\n');
    // Two summary lines come first, then the samples, so sample n is at index n + 1: row 1 at 2
    // and row 5 at 6. Rows 6 and 7 of the result are left out.
    ASSERT_EQ(with.size(), 2 + 5);
    EXPECT_EQ(with.at(2), "1 | p1");
    EXPECT_EQ(with.at(3), "2 | NULL");
    EXPECT_EQ(with.at(6), "5 | p5");

    // A single row takes the singular "row".
    const DatabaseQueryResult one = peopleResult(1);
    EXPECT_EQ(database_ai_context::build(DatabaseEngine::mysql, {}, {}, &one, false).resultContext.split('\n').at(1),
              "Returned 1 row; affected 0.");
}

} // namespace
