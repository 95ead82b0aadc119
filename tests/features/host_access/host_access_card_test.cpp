/*
 * Tests how a host access grant, held as JSON, turns into what a member's access card shows and
 * what an edit sends back. The card tests pass a grant, a running action and a set of failed ids
 * to host_access_card::card and check the buttons, status and texts it returns. The edit test
 * turns a grant into a HostGrantEdit with editOf, changes it and asks needsHostUpdate whether the
 * host is affected. The remaining tests cover platform labels, sudo levels and the sudoers
 * preview. They work on plain values, and no dialog is opened.
 */
#include "features/host_access/add_host_access_dialog.h"
#include "features/host_access/host_access_card.h"
#include "features/host_access/host_grant_actions.h"
#include "features/host_access/limited_sudo_dialog.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Malformed JSON gives an empty object here, not an error, so a typo in a literal shows up as
// missing fields in the checks.
QJsonObject grantOf(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Keeps the button order, so comparing the result checks the sequence as well as the presence of
// each action.
QStringList actionsOf(const QList<AccessCardButton> &buttons)
{
    QStringList actions;
    for (const AccessCardButton &button : buttons)
        actions.append(button.action);
    return actions;
}

} // namespace

// Status picks the main actions, while audit and revoke appear in every row. A managed grant that
// is neither active nor disabled offers setup, and an unmanaged one offers verify in its place.
// Edit and rotate need an active managed account with no failure recorded.
TEST(HostAccessCardTest, ButtonsFollowStatusAccountAndBusy)
{
    const struct {
        const char *grant;
        // Ids of grants that failed. The rows with {1} match the grant's id 1, which replaces the
        // "active" pill with "Verify failed" and removes disable.
        QSet<qint64> failed;
        std::optional<QString> busy;
        QStringList actions;
        // One value for all buttons of the card. The last two rows expect the usual active
        // buttons, but disabled: the first grant has no id, the second has a text id and rotate
        // running.
        bool enabled;
        // Mostly the raw status. A missing status reads as "draft", and failed_needs_cleanup gets
        // its own wording.
        const char *pill;
    } cases[] = {
        {R"({"id": 1, "status": "active"})", {}, {}, {"verify", "edit", "rotate", "audit", "disable", "revoke"}, true, "active"},
        {R"({"id": 1, "status": "disabled"})", {}, {}, {"enable", "audit", "revoke"}, true, "disabled"},
        {R"({"id": 1, "status": "failed_needs_cleanup"})", {}, {}, {"setup", "audit", "revoke"}, true, "Needs cleanup"},
        {R"({"id": 1})", {}, {}, {"setup", "audit", "revoke"}, true, "draft"},
        {R"({"id": 1, "status": "pending"})", {}, {}, {"setup", "audit", "revoke"}, true, "pending"},
        // Failed here: shown as needing repair whatever the record says.
        {R"({"id": 1, "status": "active"})", {1}, {}, {"setup", "audit", "revoke"}, true, "Verify failed"},
        {R"({"id": 1, "status": "active", "managed_account": false})", {1}, {}, {"verify", "audit", "revoke"}, true,
         "Verify failed"},
        {R"({"id": 1, "status": "active", "managed_account": false})", {}, {}, {"verify", "audit", "disable", "revoke"}, true,
         "active"},
        {R"({"id": 1, "status": "disabled", "managed_account": false})", {}, {}, {"enable", "audit", "revoke"}, true, "disabled"},
        {R"({"id": 1, "status": "draft", "managed_account": false})", {}, {}, {"verify", "audit", "revoke"}, true, "draft"},
        // "managed_account" other than the literal false is managed.
        {R"({"id": 1, "status": "draft", "managed_account": "false"})", {}, {}, {"setup", "audit", "revoke"}, true, "draft"},
        {R"({"status": "active"})", {}, {}, {"verify", "edit", "rotate", "audit", "disable", "revoke"}, false, "active"},
        {R"({"id": "7", "status": "active"})", {}, QString("rotate"),
         {"verify", "edit", "rotate", "audit", "disable", "revoke"}, false, "active"},
    };
    for (const auto &c : cases) {
        const AccessCard card = host_access_card::card(grantOf(c.grant), c.busy, c.failed);
        EXPECT_EQ(actionsOf(card.buttons), c.actions) << c.grant;
        for (const AccessCardButton &button : card.buttons)
            EXPECT_EQ(button.enabled, c.enabled) << c.grant << " " << button.action.toStdString();
        EXPECT_EQ(card.status, c.pill) << c.grant;
        EXPECT_EQ(card.busyWord.has_value(), c.busy.has_value()) << c.grant;
    }
}

TEST(HostAccessCardTest, BusyLabelsOnlyOnTheRunningAction)
{
    const AccessCard card = host_access_card::card(grantOf(R"({"id": 3, "status": "active"})"), QString("rotate"), {});
    // Comparing two booleans checks both directions: rotate must carry the progress label, and no
    // other button may.
    for (const AccessCardButton &button : card.buttons)
        EXPECT_EQ(button.label == "Rotating…", button.action == "rotate") << button.label.toStdString();
    // Rotate shows the general word, while verify has one of its own, checked below.
    EXPECT_EQ(card.busyWord, "Working");
    const AccessCard verifying = host_access_card::card(grantOf(R"({"id": 3, "status": "active"})"), QString("verify"), {});
    EXPECT_EQ(verifying.buttons.first().label, "Verifying…");
    EXPECT_EQ(verifying.busyWord, "Verifying");
}

TEST(HostAccessCardTest, TitleAddressTilesAndTexts)
{
    // Fields left out fall back to defaults: the title is built from host_id, the port is 22, the
    // sudo level is none, and SSH and SFTP are allowed.
    const AccessCard bare = host_access_card::card(grantOf(R"({"id": 1, "host_id": 42, "hostname": "10.0.0.5"})"), {}, {});
    EXPECT_EQ(bare.title, "Host 42");
    EXPECT_EQ(bare.address, "10.0.0.5:22");
    EXPECT_EQ(bare.statusTitle, "Access is not set up yet");
    EXPECT_EQ(bare.badge->text, "Managed Account");
    // Stops the test on a wrong count, since the at() calls below need all six tiles.
    ASSERT_EQ(bare.tiles.size(), 6);
    EXPECT_EQ(bare.tiles.at(1).value, "none");
    EXPECT_EQ(bare.tiles.at(2).value, "SSH, SFTP");
    EXPECT_EQ(bare.tiles.at(3).value, "Blocked");
    EXPECT_EQ(bare.tiles.at(4).value, "Locked");
    EXPECT_EQ(bare.tiles.at(5).value, "Off");
    EXPECT_TRUE(bare.tiles.at(5).appSide);

    // An unmanaged account has a single tile, its remote user name. Without a hostname the address
    // is just the colon and port.
    const AccessCard existing = host_access_card::card(
        grantOf(R"({"id": 1, "host_label": "db", "port": 2222, "status": "disabled", "managed_account": false,
                    "remote_username": "ops"})"),
        {}, {});
    EXPECT_EQ(existing.title, "db");
    EXPECT_EQ(existing.address, ":2222");
    EXPECT_EQ(existing.badge->text, "Existing Account");
    ASSERT_EQ(existing.tiles.size(), 1);
    EXPECT_EQ(existing.tiles.first().value, "ops");
    EXPECT_EQ(existing.statusDescription,
              "The existing account is unshared and hidden from the member. The server account was not changed.");
    EXPECT_EQ(existing.nextStep, "Next step: share access when this member should connect again.");

    // The single old forwarding flag reads as "Local" when the grant has no flag for each kind.
    // With terminal and SFTP both off, the access methods read "Blocked".
    const QJsonObject legacy = grantOf(R"({"allow_port_forwarding": true, "allow_terminal": false, "allow_sftp": false,
                                           "allow_password_change": true, "allow_ssh_key_change": true,
                                           "sudo_level": "limited_passwordless_sudo"})");
    EXPECT_EQ(host_access_card::portForwarding(legacy), "Local");
    EXPECT_EQ(host_access_card::accessMethods(legacy), "Blocked");
    EXPECT_EQ(host_access_card::accountPolicy(legacy), "Password, SSH key");
    EXPECT_EQ(host_access_card::card(legacy, {}, {}).tiles.at(1).value, "Limited passwordless sudo");
}

TEST(HostGrantEditTest, HostUpdateOnlyWhenAHostSideValueChanged)
{
    const QJsonObject grant = grantOf(R"({"role": "developer", "sudo_level": "limited_passwordless_sudo",
        "passwordless_sudo": true, "sudo_commands": ["/usr/bin/id"], "allowed_ips": ["10.0.0.1"],
        "resource_limits": {"max_logins": 2}, "allow_port_forward_local": true})");
    const HostGrantEdit start = editOf(grant);
    // An edit that was only loaded must not count as a change, or each save would touch the host.
    EXPECT_FALSE(needsHostUpdate(grant, start));
    const struct {
        const char *what;
        std::function<void(HostGrantEdit &)> change;
        // Whether this change alone must reach the host. Role and command restrictions do not,
        // while sudo, source addresses, limits and account capabilities do.
        bool host;
    } cases[] = {
        {"role", [](HostGrantEdit &e) { e.role = "operator"; }, false},
        {"restrictions", [](HostGrantEdit &e) { e.commandRestrictionsEnabled = true; e.blockedCommandKeys = {"x"}; }, false},
        {"level", [](HostGrantEdit &e) { e.sudoLevel = "passwordless_sudo"; }, true},
        {"commands", [](HostGrantEdit &e) { e.limitedSudoCommands.append("/usr/bin/uptime"); }, true},
        {"sources", [](HostGrantEdit &e) { e.allowedIps.clear(); }, true},
        {"limits", [](HostGrantEdit &e) { e.resourceLimits.insert("max_processes", 10); }, true},
        {"terminal", [](HostGrantEdit &e) { e.capabilities.allowTerminal = false; }, true},
        {"shell", [](HostGrantEdit &e) { e.capabilities.allowShellChange = true; }, true},
    };
    for (const auto &c : cases) {
        // A fresh copy for each case, so that one change cannot hide the result of the next.
        HostGrantEdit edit = start;
        c.change(edit);
        EXPECT_EQ(needsHostUpdate(grant, edit), c.host) << c.what;
    }
    // A grant that holds only the old single flag shows local forwarding, and saving it
    // changes the host: the stored local kind is off.
    const QJsonObject legacy = grantOf(R"({"allow_port_forwarding": true})");
    const HostGrantEdit legacyEdit = editOf(legacy);
    EXPECT_TRUE(legacyEdit.capabilities.allowPortForwardLocal);
    EXPECT_TRUE(needsHostUpdate(legacy, legacyEdit));
    // The body still carries the old flag, and it is true here because local forwarding is on.
    EXPECT_EQ(editBody(legacyEdit).value("allow_port_forwarding"), QJsonValue(true));
    // toArray() gives an empty array for an absent key too, so this passes whether the key is
    // empty or left out.
    EXPECT_EQ(editBody(legacyEdit).value("sudo_commands").toArray().size(), 0);
}

TEST(AddHostAccessTest, PlatformLabelsAndSudoLevels)
{
    // Sets only the system name, the one input that these cases vary. The result is optional
    // because both functions also accept having no host.
    const auto host = [](const char *os) {
        Host h;
        h.remoteOs = QString::fromLatin1(os);
        return std::optional<Host>(h);
    };
    // The match ignores case and accepts longer names, so "Windows Server 2022" counts as Windows.
    EXPECT_EQ(hostPlatformLabel(host("Windows Server 2022")), "Windows local user");
    EXPECT_EQ(hostPlatformLabel(host("darwin")), "macOS account");
    EXPECT_EQ(hostPlatformLabel(host("Linux")), "Linux account");
    EXPECT_EQ(hostPlatformLabel(std::nullopt), "remote account");
    // Windows and macOS offer two levels. Linux offers three, and so does a missing host.
    EXPECT_EQ(sudoLevelsFor(host("windows")), (QStringList{"none", "passwordless_sudo"}));
    EXPECT_EQ(sudoLevelsFor(host("macos")), (QStringList{"none", "passwordless_sudo"}));
    EXPECT_EQ(sudoLevelsFor(host("linux")).size(), 3);
    EXPECT_EQ(sudoLevelsFor(std::nullopt).size(), 3);
}

TEST(LimitedSudoTest, PreviewIsTheLineTheHostReceives)
{
    EXPECT_EQ(limitedSudoPreview("", "trvx_ana"), "Add at least one absolute command path to preview sudoers policy.");
    // An absolute path is not enough: /bin/bash gives the same hint as empty input, so it adds no
    // command to the preview.
    EXPECT_EQ(limitedSudoPreview("/bin/bash", "trvx_ana"),
              "Add at least one absolute command path to preview sudoers policy.");
    // The same command is entered on two lines and must appear once in the policy line, which
    // starts with the account name and a space.
    const QString line = limitedSudoPreview("/usr/bin/systemctl status nginx\n/usr/bin/systemctl status nginx", "trvx_ana");
    EXPECT_TRUE(line.startsWith("trvx_ana ")) << line.toStdString();
    EXPECT_EQ(line.count("/usr/bin/systemctl status nginx"), 1) << line.toStdString();
}
