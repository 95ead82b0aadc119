/*
 * Feeds JSON objects to the fromJson readers of the remote desktop host and group and pins what
 * comes out. A value of the wrong type must be refused with the name of its field, while alternate
 * key names, nulls and a nested group must be resolved into plain host fields.
 */
#include "features/remote_desktop/remote_desktop_host.h"
#include "malformed_record.h"

#include <QJsonArray>

TEST(RemoteDesktopRecords, NameTheFieldOfTheWrongType)
{
    // Both lambdas drop the parsed record, since only the refusal counts here; the common
    // RecordReader type lets hosts and groups share one table.
    const RecordReader remoteDesktop = [](const QJsonObject &json) { RemoteDesktopHost::fromJson(json); };
    const RecordReader remoteGroup = [](const QJsonObject &json) { RemoteDesktopGroup::fromJson(json); };
    const std::vector<std::pair<RecordReader, MalformedCase>> cases{
        {remoteDesktop, {"remote port as text", {{"id", 5}, {"port", "3389"}}, "Invalid port."}},
        {remoteDesktop, {"permissions as list", {{"id", 5}, {"permissions", QJsonArray{}}}, "Invalid permissions."}},
        {remoteDesktop, {"second key of the wrong type", {{"id", 5}, {"label", QJsonValue::Null}, {"name", 9}}, "Invalid name."}},
        {remoteGroup, {"remote group id as text", {{"id", "6"}}, "Invalid id."}},
    };
    for (const auto &[read, example] : cases)
        expectRefused(read, example);
}

TEST(RemoteDesktopHost, ReadsAlternateKeysAndNestedGroup)
{
    // There is no top-level group_id or color, so both come from the nested group, and " bob "
    // loses its blanks before it reaches the address.
    const RemoteDesktopHost host = RemoteDesktopHost::fromJson(
        {{"id", 1}, {"name", "Office"}, {"host", "10.0.0.5"}, {"protocol", "VNC"},
         {"group", QJsonObject{{"id", 4}, {"color", "#112233"}}}, {"username", " bob "}, {"port", 5901}});
    EXPECT_EQ(host.label, "Office");
    EXPECT_EQ(host.hostname, "10.0.0.5");
    EXPECT_TRUE(host.isVnc());
    EXPECT_EQ(host.protocolLabel(), "VNC");
    EXPECT_EQ(host.groupId, 4);
    EXPECT_EQ(host.color, "#112233");
    EXPECT_EQ(host.addressLabel(), "bob@10.0.0.5:5901");
    // A null counts as absent, so the reader moves on from group_id to groupId and finds 8.
    EXPECT_EQ(RemoteDesktopHost::fromJson({{"id", 1}, {"group_id", QJsonValue::Null}, {"groupId", 8}}).groupId, 8);
    // An unknown protocol is neither RDP nor VNC but is still labelled RDP. Without user name and
    // port the address is the bare host name.
    const RemoteDesktopHost plain = RemoteDesktopHost::fromJson({{"id", 2}, {"hostname", "h"}, {"protocol", "spice"}});
    EXPECT_FALSE(plain.isRdp() || plain.isVnc());
    EXPECT_EQ(plain.protocolLabel(), "RDP");
    EXPECT_EQ(plain.addressLabel(), "h");
    EXPECT_EQ(plain.toJson().size(), 14);
    // A missing key would read as undefined, not null, so this also proves that a host without a
    // group still writes group_id.
    EXPECT_TRUE(plain.toJson().value("group_id").isNull());
}
