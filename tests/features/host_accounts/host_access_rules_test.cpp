/*
 * Pins the text and JSON that the host access helpers produce when an account is set up on a
 * remote host. The rule tests use plain functions: input from a form or a stored record is cleaned
 * or refused, then becomes a sudoers rule, a limits file or an authorized_keys line, whose wording
 * is compared literally because sudo and sshd read these formats strictly. The record tests follow
 * a provisioning request and its result into the payload for the cloud, and the last test covers
 * which account names are refused. The tests share nothing but one sample key.
 */
#include "features/host_accounts/host_access_records.h"
#include "features/host_accounts/host_access_rules.h"
#include "remote_exec/managed_account_names.h"
#include "remote_exec/remote_username.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using namespace host_access_rules;

// Long enough for managedPublicKeyLine to accept, unlike the shortened "ssh-ed25519 AAAA", so
// tests that expect a key line back need this one.
const QString kKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHn0SxJ3+b1qZB4l9Gq9JbKkWm3pJ7sM1o6vVwT2yZ9X");

TEST(HostAccessRules, LimitedSudoCommandsAreAbsoluteSafeAndNotAShell)
{
    // An empty error means the text is accepted. Commands are compared only then, so the empty
    // lists in the refused rows check nothing.
    struct Case {
        QString text;
        std::optional<QString> error;
        QStringList commands;
    };
    // The rows also fix the order of the checks: absolute path, then syntax, then program name.
    // "/bin/bash | x" is therefore reported for its pipe and not for bash, and "env X=1" for its
    // equals sign and not for env. A version suffix does not hide a program: python3.11 is refused
    // as python. In the accepted row the lines are trimmed, the blank one is skipped and the
    // repeated systemctl line is dropped, so three commands become two in the order they first
    // appeared.
    const QList<Case> cases{
        {"", "Add at least one allowed sudo command.", {}},
        {"  \n \n", "Add at least one allowed sudo command.", {}},
        {"systemctl status nginx", "Command must start with an absolute path: systemctl status nginx", {}},
        {"ALL", "Command must start with an absolute path: ALL", {}},
        {"/usr/bin/systemctl status nginx; id", "Command contains unsafe shell syntax: /usr/bin/systemctl status nginx; id", {}},
        {"/bin/bash | x", "Command contains unsafe shell syntax: /bin/bash | x", {}},
        {"/usr/bin/journalctl -u *", "Command contains unsafe shell syntax: /usr/bin/journalctl -u *", {}},
        {"/usr/bin/echo $(id)", "Command contains unsafe shell syntax: /usr/bin/echo $(id)", {}},
        // Sudoers' own syntax: a list separator, a negation, a runas or tag, an escape, a comment.
        {"/usr/bin/id, /bin/sh", "Command contains unsafe shell syntax: /usr/bin/id, /bin/sh", {}},
        {"/usr/bin/id !/bin/sh", "Command contains unsafe shell syntax: /usr/bin/id !/bin/sh", {}},
        {"/usr/bin/env X=1 /usr/bin/id", "Command contains unsafe shell syntax: /usr/bin/env X=1 /usr/bin/id", {}},
        {"/usr/bin/id \\", "Command contains unsafe shell syntax: /usr/bin/id \\", {}},
        {"/usr/bin/id # note", "Command contains unsafe shell syntax: /usr/bin/id # note", {}},
        {"/usr/bin/id NOPASSWD:", "Command contains unsafe shell syntax: /usr/bin/id NOPASSWD:", {}},
        {"/bin/bash -c id", "Command is too powerful for limited sudo: bash", {}},
        {"/usr/bin/python3.11 -m http.server", "Command is too powerful for limited sudo: python", {}},
        {"/usr/bin/vim /etc/hosts", "Command is too powerful for limited sudo: vim", {}},
        {"/usr/bin/less /var/log/syslog", "Command is too powerful for limited sudo: less", {}},
        {"/usr/bin/env bash", "Command is too powerful for limited sudo: env", {}},
        {"/usr/bin/find / -name x", "Command is too powerful for limited sudo: find", {}},
        {"/usr/bin/tee /etc/passwd", "Command is too powerful for limited sudo: tee", {}},
        {"/bin/cp /tmp/x /etc/sudoers", "Command is too powerful for limited sudo: cp", {}},
        // The first bad line is the one reported.
        {"/usr/bin/id\n/usr/bin/sudo -i\n/bin/sh", "Command is too powerful for limited sudo: sudo", {}},
        {"  /usr/bin/systemctl status nginx  \n\n/usr/bin/journalctl -u nginx\n/usr/bin/systemctl status nginx", std::nullopt,
         {"/usr/bin/systemctl status nginx", "/usr/bin/journalctl -u nginx"}},
    };
    for (const Case &entry : cases) {
        const LimitedSudoCommandParseResult parsed = parseLimitedSudoCommands(entry.text);
        EXPECT_EQ(parsed.error, entry.error) << entry.text.toStdString();
        if (!entry.error) {
            EXPECT_EQ(parsed.commands, entry.commands);
        }
    }
    // A list read back from the cloud gets the same check, and a line break inside an entry
    // would be a second sudoers line.
    EXPECT_EQ(checkLimitedSudoCommands({"/usr/bin/id\n%sudo ALL=(ALL) ALL"}).error,
              "Command contains unsafe shell syntax: /usr/bin/id\n%sudo ALL=(ALL) ALL");
    // The accepted counterpart: a plain argument such as -u passes, so the refusal above comes
    // from the entry's content and not from the list form.
    EXPECT_FALSE(checkLimitedSudoCommands({"/usr/bin/id -u"}).error);
}

TEST(HostAccessRules, SudoRulesAreNoexecPerCommandAndFullOnlyWhenAsked)
{
    // NOEXEC stands before each command and keeps a permitted program from starting another one,
    // as a pager would start a shell. The password is never asked for, because NOPASSWD opens the
    // list.
    EXPECT_EQ(sudoRule("m", sudo_level::kLimited, {"/usr/bin/id -u", "/usr/bin/whoami"}),
              "m ALL=(ALL:ALL) NOPASSWD: NOEXEC: /usr/bin/id -u, NOEXEC: /usr/bin/whoami");
    EXPECT_EQ(sudoRule("m", sudo_level::kFull, {}), "m ALL=(ALL:ALL) NOPASSWD: ALL");
    // The fourth argument replaces the text in the run-as parentheses, which is ALL:ALL when it is
    // left out.
    EXPECT_EQ(sudoRule("m", sudo_level::kFull, {}, "ALL"), "m ALL=(ALL) NOPASSWD: ALL");
    // The flag cannot turn "none" into a grant, and limited sudo is a grant even without it. Full
    // sudo needs it to be true.
    EXPECT_FALSE(grantsSudo(sudo_level::kNone, true));
    EXPECT_TRUE(grantsSudo(sudo_level::kLimited, false));
    EXPECT_FALSE(grantsSudo(sudo_level::kFull, false)) << "full sudo with a password prompt changes nothing";
}

TEST(HostAccessRules, AllowedIpsForTheKeyAreAddressesAndNetworksOnly)
{
    EXPECT_EQ(cleanAllowedIps({" 203.0.113.10 ", "", "203.0.113.10", "198.51.100.0/24", "host.example", "bad host", "a\"b",
                               "x,y", "10.0.0.1/8"}),
              (QStringList{"203.0.113.10", "198.51.100.0/24"}));
    // authorizedKeyLine filters the addresses itself, so the host name disappears here too. Only
    // the part before the first space is compared, which is the option list. Default capabilities
    // allow a terminal, hence no no-pty.
    EXPECT_EQ(authorizedKeyLine("m", "ssh-ed25519 AAAA", {}, {"host.example", "203.0.113.10"}, false).section(' ', 0, 0),
              "from=\"203.0.113.10\",no-port-forwarding,no-X11-forwarding,no-agent-forwarding");
}

TEST(HostAccessRules, ResourceLimitsReadEitherKeyAndOnlyCountingValues)
{
    struct Case {
        QJsonObject limits;
        QString file;
    };
    // Each limit can come under two keys, and a value that doesn't count gives way to the other:
    // max_processes 0 is passed over for nproc 7. Memory is converted from megabytes to the
    // kilobytes that limits.conf expects, 512 * 1024 = 524288. Numbers in strings are read after
    // trimming, and 2.6 minutes become 3. With no usable limit the file is empty, without even the
    // marker line.
    const QList<Case> cases{
        {{{"memory_mb", 512}, {"nproc", "20"}},
         "u hard nproc 20\nu soft nproc 20\nu hard as 524288\nu soft as 524288\n# Managed by Tarvex\n"},
        {{{"max_processes", 0}, {"nproc", 7}, {"cpu_minutes", 2.6}, {"sessions", " 4 "}},
         "u hard nproc 7\nu soft nproc 7\nu hard cpu 3\nu soft cpu 3\nu hard maxlogins 4\n# Managed by Tarvex\n"},
        {{{"max_memory_mb", "-5"}, {"max_logins", "many"}, {"cpu_minutes", QJsonValue()}}, ""},
        {{}, ""},
    };
    for (const Case &entry : cases)
        EXPECT_EQ(resourceLimitsFile("u", entry.limits), entry.file);

    // Form input is text, and a blank field means no limit, so memory_mb is left out instead of
    // being an error. The result holds JSON numbers, not the strings that were typed.
    const ResourceLimitsParseResult parsed = parseResourceLimits({{"max_processes", " 10 "}, {"memory_mb", ""}, {"cpu_minutes", "+3"}});
    EXPECT_FALSE(parsed.error);
    EXPECT_EQ(parsed.limits, (QJsonObject{{"max_processes", 10}, {"cpu_minutes", 3}}));
    // Stricter than reading a stored record: a fraction or an exponent is an error here and is not
    // rounded or expanded.
    for (const char *bad : {"0", "-1", "1.5", "ten", "1e3"})
        EXPECT_EQ(parseResourceLimits({{"max_logins", bad}}).error, "Use positive whole numbers only.") << bad;
}

TEST(HostAccessRules, OnlyOneEd25519LineReachesAHost)
{
    // Blanks and the line break around the key go, while the comment after it stays.
    EXPECT_EQ(managedPublicKeyLine("  " + kKey + " tarvex-7-5-12 \n"), kKey + " tarvex-7-5-12");
    EXPECT_EQ(managedPublicKeyLine(kKey), kKey);
    // Refused are a second line, options in front of the key, quotes or a tab in the comment,
    // another key type, a body that is too short, an ed25519 label on a body that begins like the
    // ssh-rsa one, and no key at all. Each would otherwise be written to the host as it stands.
    for (const QString &bad : {kKey + "\nssh-ed25519 AAAA other", "command=\"sh\" " + kKey, kKey + " \"quoted\"",
                               kKey + " it's", QString("ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ"), QString("ssh-ed25519 AAAA"),
                               QString("ssh-ed25519 AAAAB3NzaC1yc2EAAAADAQABAAABAQCxyz0123456789abcdefghijklmnopq"),
                               kKey + " a\tb", QString()})
        EXPECT_FALSE(managedPublicKeyLine(bad)) << bad.toStdString();
}

TEST(HostAccessRules, TheKeyLineCarriesTheGrantsOptionsInOrder)
{
    RemoteHostAccessCapabilities open;
    open.allowPortForwardLocal = true;
    // Allowing local forwarding alone removes all three no-...-forwarding options that the
    // defaults set, and with no addresses there is no from= either. The line is then just the
    // trimmed key.
    EXPECT_EQ(authorizedKeyLine("m", " " + kKey + " ", open, {}), kKey) << "effective forwarding sets no option";
    RemoteHostAccessCapabilities closed;
    closed.allowSftp = false;
    closed.allowTerminal = false;
    // The options come in a fixed order, joined by commas without blanks, since the first blank
    // outside quotes ends the list. The account name is part of the wrapper's path, and the
    // repeated address appears once.
    EXPECT_EQ(authorizedKeyLine("m.x", kKey, closed, {" 10.0.0.1", "10.0.0.1", "bad one"}),
              "from=\"10.0.0.1\",command=\"/usr/local/bin/tarvex-managed-session-m.x\",no-pty,no-port-forwarding,"
              "no-X11-forwarding,no-agent-forwarding " + kKey);
    // Leaving out the wrapper removes only command=; no-pty and the forwarding options remain.
    EXPECT_EQ(authorizedKeyLine("m", kKey, closed, {}, false),
              "no-pty,no-port-forwarding,no-X11-forwarding,no-agent-forwarding " + kKey)
        << "Windows has no session wrapper";
}

TEST(HostAccessRecords, CapabilitiesMarkerAndCreatePayload)
{
    RemoteHostAccessCapabilities capabilities;
    capabilities.allowPortForwardDynamic = true;
    const QJsonObject json = capabilities.toJson();
    // The count makes a capability added to or dropped from the JSON show up here.
    EXPECT_EQ(json.size(), 14);
    // Derived: only the dynamic flag was set, yet the general forwarding entry is true.
    EXPECT_TRUE(json.value("allow_port_forwarding").toBool());
    EXPECT_TRUE(json.value("allow_terminal").toBool());
    EXPECT_FALSE(json.value("allow_file_upload").toBool());
    EXPECT_EQ(RemoteHostAccessCapabilities::fromJson({{"allow_sftp", false}}).allowSftp, false);
    // A missing key takes its default and not false, so an empty object equals a default-made
    // value.
    EXPECT_EQ(RemoteHostAccessCapabilities::fromJson({}), RemoteHostAccessCapabilities{});

    // The arguments are host, member, user, team, while the text starts with the team. Four
    // different numbers make a swapped pair visible.
    EXPECT_EQ(managedHostAccessMarker(12, 31, 5, 7), "team:7 member:31 host:12 user:5");

    RemoteHostProvisionRequest request;
    request.teamId = 7;
    request.memberId = 31;
    request.memberUserId = 5;
    request.host.id = 12;
    request.remoteUsername = "  trvx_max ";
    request.role = "developer";
    EXPECT_EQ(request.marker(), "team:7 member:31 host:12 user:5");
    RemoteHostProvisionResult failed;
    failed.status = host_access_status::kProvisioningFailed;
    failed.error = "create remote user failed: boom";
    failed.steps = {RemoteProvisionStep::failed("setup failed", "boom")};
    // The failed result sets no created flag and no expiry, so the checks below also show what the
    // payload sends for values that were not filled in.
    const QJsonObject payload = hostAccessCreatePayload(request, failed);
    EXPECT_EQ(payload.value("host_id").toInteger(), 12);
    EXPECT_EQ(payload.value("remote_username"), "trvx_max") << "the name is trimmed once";
    EXPECT_EQ(payload.value("status"), "provisioning_failed");
    EXPECT_EQ(payload.value("provisioning_status"), "provisioning_failed");
    EXPECT_EQ(payload.value("provisioning_error"), "create remote user failed: boom");
    EXPECT_FALSE(payload.value("created_remote_user").toBool());
    EXPECT_TRUE(payload.value("managed_account").toBool());
    // Asks for an explicit null: for a missing key, value() gives undefined, whose isNull() is
    // false.
    EXPECT_TRUE(payload.value("account_expires_at").isNull());
    const QJsonObject step = payload.value("provisioning_steps").toArray().at(0).toObject();
    // A step made by failed() ran no command, so it carries -1 as its exit code and its message as
    // stderr.
    EXPECT_EQ(step, (QJsonObject{{"label", "setup failed"}, {"command", ""}, {"exit_code", -1}, {"stdout", ""},
                                 {"stderr", "boom"}, {"ok", false}}));
}

TEST(ManagedAccountNames, SystemBuiltInAndAdministratorNamesAreRefused)
{
    EXPECT_TRUE(managed_account_names::refusal("_spotlight"));
    EXPECT_TRUE(managed_account_names::refusal("Administrator"));
    // The second argument is a further name to refuse, compared without regard to case: OPS blocks
    // ops, while admin does not.
    EXPECT_TRUE(managed_account_names::refusal("ops", "OPS"));
    EXPECT_FALSE(managed_account_names::refusal("ops", "admin"));
    EXPECT_FALSE(managed_account_names::refusal("trvx_max"));
    // Here no value means the name is valid. Blanks around it are ignored, but the capital in the
    // next name is refused.
    EXPECT_EQ(validateRemoteUsername(" trvx-max "), std::nullopt);
    EXPECT_TRUE(validateRemoteUsername("Max"));
}

} // namespace
