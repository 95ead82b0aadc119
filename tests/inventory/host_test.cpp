/*
 * Pins down how a host record from JSON is read, which defaults fill its gaps and what is written
 * back. Values come from the top level first, then from the connections object, then from fixed
 * defaults, and connections() gives the combined view. Much of this depends on whether a key is
 * present at all, so the tests leave keys out on purpose.
 */
#include "inventory/host.h"

#include <QJsonArray>
#include <gtest/gtest.h>

TEST(Host, OnlyAnIdGivesTheDefaults)
{
    const Host host = Host::fromJson({{"id", 9}});
    EXPECT_EQ(host.label, "");
    EXPECT_EQ(host.port, 22);
    EXPECT_EQ(host.username, "root");
    EXPECT_EQ(host.authType, "password");
    EXPECT_EQ(host.color, "#6366f1");
    // Rights missing from the record count as granted here, except file upload, which has to be
    // allowed explicitly.
    EXPECT_TRUE(host.allowTerminal && host.allowSftp && host.allowPortForwardDynamic && host.allowClipboardPaste);
    EXPECT_FALSE(host.allowFileUpload);
    const HostConnections connections = host.connections();
    EXPECT_TRUE(connections.ssh.enabled);
    EXPECT_TRUE(connections.sftp.enabled) << "a record without connections has SFTP unless allow_sftp is false";
    EXPECT_EQ(connections.ssh.test.lastTestStatus, "not_tested");
    EXPECT_EQ(connections.sftp.test.lastTestStatus, "not_tested");
}

TEST(Host, ConnectionsFeedTheTopLevelDefaults)
{
    const QJsonObject ssh{{"port", 2222}, {"username", "deploy"}, {"key_id", 4}, {"encrypted_blob", "b"}};
    // With no such keys at the top level, the ssh entry supplies port, username, key id and sealed
    // data.
    const Host fromSsh = Host::fromJson({{"id", 1}, {"connections", QJsonObject{{"ssh", ssh}}}});
    EXPECT_EQ(fromSsh.port, 2222);
    EXPECT_EQ(fromSsh.username, "deploy");
    EXPECT_EQ(fromSsh.keyId, 4);
    EXPECT_EQ(fromSsh.encryptedBlob, "b");

    // Presence decides, not the value: a top-level 22 wins although it equals the default. The ssh
    // connection keeps its own 2222.
    const Host topWins = Host::fromJson({{"id", 1}, {"port", 22}, {"connections", QJsonObject{{"ssh", ssh}}}});
    EXPECT_EQ(topWins.port, 22);
    EXPECT_EQ(topWins.connections().ssh.port, 2222);

    const Host empty = Host::fromJson({{"id", 1}, {"connections", QJsonObject{}}});
    EXPECT_TRUE(empty.connections().ssh.enabled);
    EXPECT_EQ(empty.connections().ssh.port, 22);
    EXPECT_FALSE(empty.connections().sftp.enabled) << "inside a connections object an absent sftp is disabled";
}

TEST(Host, TestStateAndRights)
{
    // No status is given in the record. A test time without an error is read as success.
    const Host tested = Host::fromJson({{"id", 1}, {"last_tested_at", "2025-03-07T10:00:00Z"}});
    EXPECT_EQ(tested.connections().ssh.test.lastTestStatus, "success");
    EXPECT_EQ(tested.connections().ssh.test.lastTestedAt, "2025-03-07T10:00:00Z");
    // With an error next to the time, the result falls back to not_tested and not to a status of
    // its own for failure.
    const Host failed = Host::fromJson({{"id", 1}, {"last_tested_at", "t"}, {"last_test_error", "refused"}});
    EXPECT_EQ(failed.connections().ssh.test.lastTestStatus, "not_tested");

    const Host forwardOff = Host::fromJson({{"id", 1}, {"allow_port_forwarding", false}});
    EXPECT_FALSE(forwardOff.allowPortForwardLocal || forwardOff.allowPortForwardRemote
                 || forwardOff.allowPortForwardDynamic);
    // allow_port_forwarding sets the default for the three kinds, and a key for one kind overrides
    // it in either direction: on here, off in the record below.
    const Host dynamicBack =
        Host::fromJson({{"id", 1}, {"allow_port_forwarding", false}, {"allow_port_forward_dynamic", true}});
    EXPECT_TRUE(dynamicBack.allowPortForwardDynamic);
    EXPECT_FALSE(dynamicBack.allowPortForwardLocal);
    const Host localWins =
        Host::fromJson({{"id", 1}, {"allow_port_forwarding", true}, {"allow_port_forward_local", false}});
    EXPECT_FALSE(localWins.allowPortForwardLocal);

    // The text "true" is not a JSON boolean, so it does not switch the restrictions on.
    EXPECT_FALSE(Host::fromJson({{"id", 1}, {"command_policy_enabled", "true"}}).commandRestrictionsEnabled);
    const Host lists = Host::fromJson({{"id", 1},
                                       {"blocked_command_keys", QJsonArray{" rm ", "", 7}},
                                       {"custom_blocked_commands_json", "not a list"},
                                       {"custom_blocked_commands", QJsonArray{"shutdown"}}});
    // Entries are trimmed, blank ones dropped and numbers turned into text, so three entries leave
    // "rm" and "7".
    EXPECT_EQ(lists.blockedCommandKeys, QStringList({"rm", "7"}));
    EXPECT_TRUE(lists.customBlockedCommands.isEmpty()) << "the _json key wins even when it is not a list";

    const Host team = Host::fromJson({{"id", 1}, {"is_team_host", true}, {"allow_terminal", false}});
    EXPECT_FALSE(team.allowsTerminal());
    // The stored right is off in both records; what differs is is_team_host, without which it is
    // ignored.
    const Host own = Host::fromJson({{"id", 1}, {"allow_terminal", false}});
    EXPECT_TRUE(own.allowsTerminal()) << "rights bind team hosts only";
}

TEST(Host, BodiesCarryNoIdRightsOrNetwork)
{
    const Host host = Host::fromJson({{"id", 3}, {"network", "private"}, {"allow_sftp", false}});
    const QJsonObject body = host.toJson();
    // The exact count makes any field added to or dropped from toJson fail here, so change it
    // together with the body.
    EXPECT_EQ(body.size(), 16);
    EXPECT_FALSE(body.contains("id") || body.contains("network") || body.contains("allow_sftp"));
    EXPECT_TRUE(host.isPrivate());
    // The body leaves out the id, so it is put back before the record is read again.
    QJsonObject withId = body;
    withId.insert("id", 3);
    EXPECT_EQ(Host::fromJson(withId).connections(), host.connections()) << "the body reads back the same connections";
    // The default colour is written out although the source had none, so reading and writing a
    // group makes its default explicit.
    EXPECT_EQ(HostGroup::fromJson({{"id", 2}, {"name", "db"}}).toJson(),
              QJsonObject({{"name", "db"}, {"color", "#6366f1"}}));
}
