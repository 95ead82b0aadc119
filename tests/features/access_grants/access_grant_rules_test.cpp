/*
 * Checks the rules behind access grants without opening a dialog: parsing the typed source
 * addresses and resource limits, turning a permission draft into JSON and back, and wording the
 * summaries. Most tests are tables or plain pairs of input and expected text. The parsers separate
 * empty input, which is valid, from refused input, and the drafts read from JSON are lenient about
 * missing or odd values.
 */
#include "features/access_grants/access_option_dialogs.h"
#include "features/access_grants/access_permission_draft.h"
#include "features/access_grants/access_texts.h"
#include "features/access_grants/command_restrictions_dialog.h"
#include "features/access_grants/permissions_dialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Text that does not parse gives an empty object rather than a failure, so a typo in a test's JSON
// looks the same as absent keys.
QJsonObject grantJson(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

TEST(AllowedIpsTest, AcceptsAddressesAndNetworksAsOpenSshReadsThem)
{
    const struct {
        const char *text;
        QStringList addresses;
        const char *refused;
    } cases[] = {
        {"203.0.113.10\n198.51.100.0/24", {"203.0.113.10", "198.51.100.0/24"}, nullptr},
        {"  10.0.0.1  \n\n10.0.0.1\n", {"10.0.0.1"}, nullptr},
        {"2001:db8::/32\n::1", {"2001:db8::/32", "::1"}, nullptr},
        {"0.0.0.0/0", {"0.0.0.0/0"}, nullptr},
        {"", {}, nullptr},
        // Host bits past the prefix: OpenSSH refuses the whole key line.
        {"198.51.100.1/24", {}, "198.51.100.1/24"},
        {"10.0.0.0/33", {}, "10.0.0.0/33"},
        {"2001:db8::/129", {}, "2001:db8::/129"},
        {"10.0.0.0/", {}, "10.0.0.0/"},
        {"10.1", {}, "10.1"},
        {"256.1.1.1", {}, "256.1.1.1"},
        {"010.0.0.1", {}, "010.0.0.1"},
        {"host.example.com", {}, "host.example.com"},
        {"10.0.0.1,10.0.0.2", {}, "10.0.0.1,10.0.0.2"},
        {"10.0.0.1\" command=\"sh", {}, "10.0.0.1\" command=\"sh"},
        {"fe80::1%eth0", {}, "fe80::1%eth0"},
        // Only the first bad entry is named.
        {"10.0.0.1\nbad one\nworse", {}, "bad one"},
    };
    for (const auto &c : cases) {
        const AllowedIpsParse parse = parseAllowedIps(QString::fromUtf8(c.text));
        if (c.refused) {
            // Has to be an ASSERT, because the next line dereferences the optional.
            ASSERT_TRUE(parse.error.has_value()) << c.text;
            // Only the end of the message is compared, so its wording may change as long as the
            // refused entry comes last.
            EXPECT_TRUE(parse.error->endsWith(QString::fromUtf8(c.refused))) << c.text << " " << parse.error->toStdString();
        } else {
            EXPECT_FALSE(parse.error.has_value()) << c.text << " " << parse.error.value_or(QString()).toStdString();
            EXPECT_EQ(parse.addresses, c.addresses) << c.text;
        }
    }
}

TEST(ResourceLimitsTest, TakesWholeNumbersOfAtLeastOneAndDropsBlankFields)
{
    // The fields stand in a fixed order: max_processes, memory_mb, cpu_minutes, max_logins. An
    // empty object means no limits were typed, while nullopt means the input was refused. One bad
    // field refuses the whole set, and a number too large to hold is refused rather than cut down.
    const struct {
        QStringList fields;
        std::optional<QJsonObject> limits;
    } cases[] = {
        {{"", "", "", ""}, QJsonObject()},
        {{" 200 ", "", "", "3"}, QJsonObject{{"max_processes", 200}, {"max_logins", 3}}},
        {{"+5", "1024", "60", ""}, QJsonObject{{"max_processes", 5}, {"memory_mb", 1024}, {"cpu_minutes", 60}}},
        {{"0", "", "", ""}, std::nullopt},
        {{"-1", "", "", ""}, std::nullopt},
        {{"1.5", "", "", ""}, std::nullopt},
        {{"", "ten", "", ""}, std::nullopt},
        {{"", "", "", "99999999999999999999999"}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseResourceLimits(c.fields), c.limits) << c.fields.join('|').toStdString();
}

TEST(PermissionDraftTest, JsonHasTheTwentyNineKeysAndCopiesStandApart)
{
    AccessPermissionDraft draft = AccessPermissionDraft::ssh();
    draft.allowedIps = {"10.0.0.1"};
    const QJsonObject json = draft.toJson();
    // A key added to or dropped from toJson() breaks this count. The kind is a field of the draft
    // but stays out of the JSON.
    EXPECT_EQ(json.size(), 29);
    EXPECT_FALSE(json.contains("kind"));
    EXPECT_EQ(json.value("allow_terminal"), QJsonValue(true));
    EXPECT_EQ(json.value("allowed_ips").toArray(), QJsonArray{"10.0.0.1"});
    AccessPermissionDraft copy = draft;
    copy.allowedIps.append("10.0.0.2");
    EXPECT_EQ(draft.allowedIps, QStringList{"10.0.0.1"});
}

TEST(PermissionDraftTest, SummaryNamesWhatAppliesToTheKind)
{
    const auto draftOf = [](const char *kind, bool ips, bool limits, bool restrictions, bool viewOnly) {
        AccessPermissionDraft d;
        d.kind = kind;
        if (ips)
            d.allowedIps = {"10.0.0.1"};
        if (limits)
            d.resourceLimits = {{"max_logins", 2}};
        d.commandRestrictionsEnabled = restrictions;
        d.viewOnly = viewOnly;
        return d;
    };
    // The kind decides which flags show. View only is named for vnc but ignored for ssh, and
    // command restrictions are named for ssh but ignored for vnc. What remains is joined with a
    // dot, and "Standard permissions" stands in when nothing remains.
    const struct {
        AccessPermissionDraft draft;
        const char *summary;
    } cases[] = {
        {draftOf("vnc", true, false, false, true), "IP limits · view only"},
        {draftOf("ssh", false, false, false, true), "Standard permissions"},
        {draftOf("vnc", false, false, true, false), "Standard permissions"},
        {draftOf("ssh", true, true, true, false), "IP limits · resource limits · command restrictions"},
        {draftOf("rdp", false, true, false, false), "resource limits"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.draft.summary(), c.summary) << c.draft.kind.toStdString();
}

TEST(PermissionDraftTest, RemoteDesktopGrantsAndCapabilities)
{
    // Absent protocol is RDP; permissions_json is read when permissions is absent; only
    // the JSON value true turns a flag on.
    AccessPermissionDraft draft = AccessPermissionDraft::fromRemoteDesktopGrant(
        grantJson(R"({"permissions_json": {"allow_camera": true, "allow_usb": false, "view_only": true,
                      "allow_clipboard": "true", "allowed_ips": ["10.0.0.1", 7]}})"));
    EXPECT_EQ(draft.kind, "rdp");
    EXPECT_TRUE(draft.allowCamera);
    EXPECT_FALSE(draft.allowClipboard);
    // The number 7 in the JSON array is kept as the text "7", not dropped.
    EXPECT_EQ(draft.allowedIps, (QStringList{"10.0.0.1", "7"}));
    QHash<QString, bool> saved;
    for (const AccessOption &option : remoteDesktopCapabilityOptions(draft))
        saved.insert(option.key, option.value);
    // One "devices" option stands for camera and USB together, and it is on when only the camera
    // is. Applying the saved options unchanged therefore turns USB on as well.
    EXPECT_TRUE(saved.value("devices"));
    // An rdp draft offers no view only option, and after applying the options the flag is off even
    // though the JSON had it true.
    EXPECT_FALSE(saved.contains("viewOnly"));
    applyRemoteDesktopCapabilities(draft, saved);
    EXPECT_TRUE(draft.allowCamera && draft.allowUsb);
    EXPECT_FALSE(draft.viewOnly);

    // Here permissions is an array, not an object. It counts as no permissions at all, so the
    // draft equals a default one with only its kind set.
    const AccessPermissionDraft none = AccessPermissionDraft::fromRemoteDesktopGrant(
        grantJson(R"({"protocol": "vnc", "permissions": [true]})"));
    EXPECT_EQ(none, AccessPermissionDraft{.kind = "vnc"});

    AccessPermissionDraft system{.kind = "vnc"};
    EXPECT_EQ(remoteDesktopSystemSummary(system), "Restricted");
    // The command shell belongs to the system group alone: its summary goes from "Restricted" to
    // one permission while the capabilities summary stays at zero.
    system.allowCommandShell = true;
    EXPECT_EQ(remoteDesktopSystemSummary(system), "1 permission enabled");
    EXPECT_EQ(remoteDesktopCapabilitiesSummary(system), "0 permissions enabled");
}

TEST(AccessTextsTest, SummariesCountInTheSingularAndThePlural)
{
    using namespace access_texts;
    EXPECT_EQ(accessMethodsSummary(true, true), "SSH, SFTP");
    EXPECT_EQ(accessMethodsSummary(false, false), "Disabled");
    // The first argument is SFTP and the second the SSH terminal, the reverse of the order in
    // which the text lists them.
    EXPECT_EQ(accessMethodsTooltip(false, true), "SSH terminal: On\nSFTP: Off");
    EXPECT_EQ(portForwardingSummary(true, true, true), "All enabled");
    EXPECT_EQ(portForwardingSummary(true, true, false), "Local, SOCKS");
    EXPECT_EQ(portForwardingSummary(false, false, false), "Disabled");
    // The second and fourth flags together get a phrase of their own, and so do all four or none.
    // The first and third are simply listed by name.
    EXPECT_EQ(accountPolicySummary(false, true, false, true), "Credential changes allowed");
    EXPECT_EQ(accountPolicySummary(true, true, true, true), "Fully self-managed");
    EXPECT_EQ(accountPolicySummary(true, false, true, false), "Shell, Authorized keys");
    EXPECT_EQ(accountPolicySummary(false, false, false, false), "Locked");
    // The switch decides first: when it is off the lists do not matter. When it is on, both lists
    // are added up, so one rule and one custom command make "2 blocks configured".
    EXPECT_EQ(commandRestrictionsSummary({}, {}, false), "Off");
    EXPECT_EQ(commandRestrictionsSummary({}, {}, true), "Enabled, no blocks");
    EXPECT_EQ(commandRestrictionsSummary({"a"}, {}, true), "1 block configured");
    EXPECT_EQ(commandRestrictionsSummary({"a"}, {"rm"}, true), "2 blocks configured");
    EXPECT_EQ(allowedIpsSummary({}), "Any source IP");
    EXPECT_EQ(allowedIpsSummary({"a"}), "1 source allowed");
    EXPECT_EQ(allowedIpsSummary({"a", "b"}), "2 sources allowed");
    // Each key in the object counts, also one that is not a known limit.
    EXPECT_EQ(resourceLimitsSummary(QJsonObject{{"max_logins", 1}, {"other_key", 2}}), "2 limits configured");
    EXPECT_EQ(limitedSudoSummary({"/usr/bin/id"}), "1 command allowed");
    EXPECT_EQ(friendlyCommandRestrictions(grantJson(R"({"command_policy_enabled": true})")), "On, no blocks");
    EXPECT_EQ(friendlyCommandRestrictions(grantJson(R"({"command_policy_enabled": true, "blocked_command_keys": ["x"]})")),
              "1 block");
    // Only the JSON value true switches the policy on; the string "yes" reads as off.
    EXPECT_EQ(friendlyCommandRestrictions(grantJson(R"({"command_policy_enabled": "yes"})")), "Off");
}

TEST(AccessTextsTest, RestrictionTooltipNamesOnlyTheRulesOfTheHostsSystem)
{
    // A Windows rule's id on a Linux host counts in no line but the custom commands stay.
    const QString tooltip = access_texts::commandRestrictionsTooltip({"windows.no.such.rule"}, {"shutdown"}, true,
                                                                     QStringLiteral("linux"));
    EXPECT_EQ(tooltip, "Host OS: Linux\nshutdown");
    EXPECT_EQ(access_texts::commandRestrictionsTooltip({}, {}, false, std::nullopt), "Command Restrictions are off.");
    // Lines are trimmed before they are compared, so " rm -rf " and "rm -rf" become one, and the
    // first occurrence keeps its place.
    EXPECT_EQ(cleanCommandLines(" rm -rf \n\nrm -rf\nreboot"), (QStringList{"rm -rf", "reboot"}));
}
