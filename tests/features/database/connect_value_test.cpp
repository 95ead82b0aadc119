// The connection model: parameter readers, tunnel authentication, tree texts.
#include "features/database/connection/connect_value.h"
#include "features/database/connection/meta_data_node.h"
#include "features/database/connection/query_result.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectValue, ParameterReaders)
{
    ConnectValue value;
    value.parameters = {{"blank", ""}, {"n", " 42 "}, {"hex", "0x10"}, {"neg", "-7"}, {"word", "abc"}};
    EXPECT_EQ(value.getIntValue("n", 1), 42);
    EXPECT_EQ(value.getIntValue("hex", 1), 16);
    EXPECT_EQ(value.getIntValue("neg", 1), -7);
    EXPECT_EQ(value.getIntValue("word", 5), 5);
    EXPECT_EQ(value.getIntValue("missing", 6), 6);
    EXPECT_EQ(value.getValue("blank", "d"), QString());
    EXPECT_EQ(value.getValue("missing", "d"), QStringLiteral("d"));

    value.target = NetworkTarget{QStringLiteral(" db "), 5};
    EXPECT_EQ(value.getHost(), QStringLiteral("db"));
    EXPECT_EQ(value.getPort(), 5);
    EXPECT_EQ(value.getDbFile(), QString());
    value.target = DbFileTarget{QStringLiteral(" /a.db ")};
    EXPECT_EQ(value.getHost(), QString());
    EXPECT_EQ(value.getPort(), std::nullopt);
    EXPECT_EQ(value.getDbFile(), QStringLiteral("/a.db"));
}

TEST(ConnectValue, TunnelAuthenticationFollowsTheGivenSecrets)
{
    SshTunnelConfig config;
    config.authMethod = SshTunnelAuthMethod::password;
    config.privateKeyPath = QStringLiteral("/k");
    EXPECT_EQ(resolveSshTunnelAuthMethod(config), SshTunnelAuthMethod::privateKey);
    config.password = QStringLiteral("  ");
    EXPECT_EQ(resolveSshTunnelAuthMethod(config), SshTunnelAuthMethod::privateKey);
    config.password = QStringLiteral("pw");
    EXPECT_EQ(resolveSshTunnelAuthMethod(config), SshTunnelAuthMethod::password);
    config.privateKeyPath = QStringLiteral(" ");
    config.password.reset();
    config.authMethod = SshTunnelAuthMethod::privateKey;
    EXPECT_EQ(resolveSshTunnelAuthMethod(config), SshTunnelAuthMethod::privateKey);
}

TEST(MetaDataNode, TextFormNestsChildrenAsStrings)
{
    const MetaDataNode column = MetaDataNode::leaf(MetaType::column, QStringLiteral("id"), DataType::number);
    EXPECT_EQ(column.text(), QStringLiteral("{\"children\":null,\"props\":{\"dataType\":\"number\"},\"type\":\"column\",\"value\":\"id\"}"));
    const MetaDataNode table = MetaDataNode::parent(MetaType::table, QStringLiteral("t"), {column});
    EXPECT_TRUE(table.text().contains(QStringLiteral("\"children\":[\"{\\\"children\\\":null")));
}

TEST(QueryResultRow, LaterDuplicateColumnWins)
{
    const QList<BaseQueryColumn> columns{{QStringLiteral("a"), DataType::number}, {QStringLiteral("a"), DataType::char_}};
    const QueryResultRow row{columnIndexOf(columns), {DbQueryValue::integer(1), DbQueryValue::string(QStringLiteral("two"))}};
    EXPECT_EQ(row.getString(QStringLiteral("a")), QStringLiteral("two"));
    EXPECT_EQ(row.getString(QStringLiteral("b")), std::nullopt);
    const QueryResultRow shortRow{columnIndexOf(columns), {DbQueryValue::integer(1)}};
    EXPECT_EQ(shortRow.getValue(QStringLiteral("a")), std::nullopt);
}

} // namespace
