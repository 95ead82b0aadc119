#include "inventory/host.h"
#include "features/terminal/command_restrictions_service.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

Host restrictedHost(QStringList keys, QStringList custom = {}, std::optional<QString> os = QStringLiteral("Ubuntu 22.04"))
{
    Host host;
    host.remoteOs = std::move(os);
    host.commandRestrictionsEnabled = true;
    host.blockedCommandKeys = std::move(keys);
    host.customBlockedCommands = std::move(custom);
    return host;
}

struct Case {
    const char *line;
    QStringList keys;
    QStringList custom;
    const char *os;
    // The reported rule label or custom pattern; nullptr: the line passes.
    const char *matched;
    const char *pattern = nullptr;
};

} // namespace

TEST(CommandRestrictionsTest, LinesAgainstEnabledRules)
{
    const QString ufw = QStringLiteral("linux.firewall.ufw");
    const QList<Case> cases{
        // sudo anywhere, case and blank runs do not hide a command.
        {"sudo  UFW   status", {ufw}, {}, "ubuntu", "ufw", "ufw"},
        {"sudo -u root ufw status", {ufw}, {}, "ubuntu", "ufw", "ufw"},
        {"ufw", {ufw}, {}, "ubuntu", "ufw", "ufw"},
        // Whole words only; "-" and "_" belong to a word.
        {"myufw status", {ufw}, {}, "ubuntu", nullptr},
        {"ufw-helper status", {ufw}, {}, "ubuntu", nullptr},
        {"ufw_backup", {ufw}, {}, "ubuntu", nullptr},
        // Pipes, chains, sub-shells, quotes and paths.
        {"cat rules.txt | sudo ufw allow 22", {ufw}, {}, "ubuntu", "ufw", "ufw"},
        {"true && ufw enable", {ufw}, {}, "ubuntu", "ufw", "ufw"},
        {"echo $(ufw status)", {ufw}, {}, "ubuntu", "ufw", "ufw"},
        {"'ufw' status", {ufw}, {}, "ubuntu", "ufw", "ufw"},
        {"/usr/sbin/ufw status", {ufw}, {}, "ubuntu", "ufw", "ufw"},
        {"ls /etc/ufw", {ufw}, {}, "ubuntu", "ufw", "ufw"},
        // "sudo" inside a word is not the sudo command.
        {"pseudo ufw", {}, {"pseudo"}, "ubuntu", "pseudo", "pseudo"},
        {"ssh admin@example.org", {"linux.networking.ssh"}, {}, "debian", "ssh", "ssh"},
        {"ssh-keygen -t ed25519", {"linux.networking.ssh"}, {}, "debian", nullptr},
        {"ssh-keygen -t ed25519", {"linux.ssh_keys.ssh_keygen"}, {}, "debian", "ssh-keygen", "ssh-keygen"},
        // A pattern with a dash matches anywhere.
        {"xssh-keygen", {"linux.ssh_keys.ssh_keygen"}, {}, "debian", "ssh-keygen", "ssh-keygen"},
        {"cat /etc/ssh/sshd_config", {"linux.ssh_server.sshd_config"}, {}, "debian", "sshd_config", "sshd_config"},
        // The earlier rule of the table is reported.
        {"sudo systemctl restart sshd", {"linux.services.systemctl", "linux.ssh_server.systemctl_restart_sshd"}, {},
         "debian", "systemctl restart sshd", "systemctl restart sshd"},
        {"systemctl restart ssh", {"linux.ssh_server.systemctl_restart_sshd"}, {}, "debian", "systemctl restart sshd",
         "systemctl restart ssh"},
        // "sudo" as an argument stays.
        {"sudo usermod -aG sudo bob", {"linux.sudo_admin.usermod_sudo"}, {}, "debian", "usermod -aG sudo",
         "usermod -ag sudo"},
        {"sudo usermod -a -G sudo bob", {"linux.sudo_admin.usermod_sudo"}, {}, "debian", "usermod -aG sudo",
         "usermod -a -g sudo"},
        {"apt-get install nmap", {"linux.package.apt"}, {}, "debian", nullptr},
        {"apt-get install nmap", {"linux.package.apt_get"}, {}, "debian", "apt-get", "apt-get"},
        // Rules of another system do not apply; an unknown system gets the Linux rules.
        {"ufw status", {ufw}, {}, "Darwin 23", nullptr},
        {"ufw status", {ufw}, {}, "", "ufw", "ufw"},
        {"brew install wget", {"macos.package.brew"}, {}, "Darwin 23", "brew", "brew"},
        {"Get-LocalUser | Set-LocalUser -Name bob", {"windows.users.local_user"}, {}, "Windows Server 2022",
         "LocalUser cmdlets", "set-localuser"},
        {"net localgroup Administrators bob /add", {"windows.sudo_admin.admin_group"}, {}, "Windows 11",
         "Administrators group", "net localgroup administrators"},
        {"sc.exe stop sshd", {"windows.services.sc"}, {}, "windows", "sc.exe", "sc.exe"},
        // Custom patterns: a blank or "/" matches anywhere, "sudo reboot" is the word reboot.
        {"cd / && rm -rf / --no-preserve-root", {}, {"rm -rf /"}, "ubuntu", "rm -rf /", "rm -rf /"},
        {"sudo   reboot now", {}, {"sudo reboot"}, "ubuntu", "sudo reboot", "sudo reboot"},
        {"rebooted", {}, {"sudo reboot"}, "ubuntu", nullptr},
        {"ls", {}, {"   "}, "ubuntu", nullptr},
        {"   ", {ufw}, {"rm"}, "ubuntu", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const Host host = restrictedHost(c.keys, c.custom, QString::fromUtf8(c.os));
        const auto match = CommandRestrictionsService::match(host, QString::fromUtf8(c.line));
        if (!c.matched) {
            EXPECT_FALSE(match.has_value()) << match->matched.toStdString();
            continue;
        }
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->matched, QString::fromUtf8(c.matched));
        EXPECT_EQ(match->pattern, QString::fromUtf8(c.pattern));
    }
}

TEST(CommandRestrictionsTest, RestrictionsOffBlockNothing)
{
    Host host = restrictedHost({QStringLiteral("linux.firewall.ufw")}, {QStringLiteral("rm")});
    host.commandRestrictionsEnabled = false;
    EXPECT_FALSE(CommandRestrictionsService::match(host, QStringLiteral("ufw status")));
    EXPECT_FALSE(CommandRestrictionsService::match(host, QStringLiteral("rm x")));
}

TEST(CommandRestrictionsTest, TableAndSystems)
{
    const auto &rules = CommandRestrictionsService::allRules();
    ASSERT_EQ(rules.size(), 105);
    QSet<QString> ids;
    for (const auto &rule : rules) {
        ids.insert(rule.id);
        EXPECT_TRUE(rule.id.startsWith(rule.os + QLatin1Char('.'))) << rule.id.toStdString();
    }
    EXPECT_EQ(ids.size(), 105);
    EXPECT_EQ(rules[4].id, QStringLiteral("linux.firewall.firewall_cmd"));
    EXPECT_EQ(rules[104].id, QStringLiteral("windows.file_transfer.iwr"));
    EXPECT_EQ(rules[104].patterns, QStringList{QStringLiteral("invoke-webrequest")});
    EXPECT_EQ(CommandRestrictionsService::rulesForOs(QStringLiteral("fedora")).size(), 40);
    EXPECT_EQ(CommandRestrictionsService::rulesForOs(std::nullopt).size(), 40);
    EXPECT_EQ(CommandRestrictionsService::rulesForOs(QStringLiteral("macOS 14")).size(), 32);
    EXPECT_EQ(CommandRestrictionsService::rulesForOs(QStringLiteral("Windows Server")).size(), 33);

    const QList<std::pair<const char *, const char *>> systems{
        {"Ubuntu 24.04", "Linux"}, {"Darwin", "macOS"}, {"Windows Server 2019", "Windows"}, {"", "Linux"},
        {"FreeBSD", "Linux"}};
    for (const auto &[os, label] : systems)
        EXPECT_EQ(CommandRestrictionsService::osLabel(QString::fromUtf8(os)), QString::fromUtf8(label)) << os;
    EXPECT_EQ(CommandRestrictionsService::normalizeOs(QStringLiteral("FreeBSD")), QStringLiteral("unknown"));
}
