/*
 * Decides whether a typed line runs into a command the host's owner has forbidden. A constant
 * table is flattened once into rules with ids of the form os.category.key. match() normalises the
 * line, walks the enabled rules of the host's system and then the host's own patterns, and stops
 * at the first hit. Lines and patterns pass through the same normalisation, so differences in case
 * and in the width of blanks do not keep them apart.
 */
#include "features/terminal/command_restrictions_service.h"

#include "inventory/host.h"

#include <QRegularExpression>

namespace {

// With patterns left empty, buildRules() takes the lower-cased label as the one pattern, so the
// label doubles as the command text unless patterns are given.
struct RuleSpec {
    const char *key;
    const char *label;
    QStringList patterns = {};
};

// os must be one of the words normalizeOs() returns, or rulesForOs() never picks the category up.
// os and key become part of the rule ids that hosts store, so changing either one disconnects the
// choices already saved.
struct CategorySpec {
    const char *os;
    const char *key;
    const char *name;
    QList<RuleSpec> rules;
};

// The same for every system.
CategorySpec networkingCategory(const char *os)
{
    return {os, "networking", "Networking",
            {{"ssh", "ssh"}, {"scp", "scp"}, {"sftp", "sftp"}, {"nc", "nc"}, {"telnet", "telnet"}, {"socat", "socat"},
             {"proxychains", "proxychains"}}};
}

// The table's order decides which rule is reported when several match.
QList<CategorySpec> tableSpec()
{
    // With both rules enabled, "usermod -aG sudo bob" is reported as "usermod", because Users &
    // Passwords stands ahead of Sudo/Admin.
    QList<CategorySpec> table{
        {"linux", "firewall", "Firewall",
         {{"ufw", "ufw"}, {"iptables", "iptables"}, {"ip6tables", "ip6tables"}, {"nft", "nft"},
          {"firewall_cmd", "firewall-cmd"}}},
        {"linux", "ssh_keys", "SSH Keys",
         {{"ssh_keygen", "ssh-keygen"}, {"ssh_copy_id", "ssh-copy-id"}, {"authorized_keys", "authorized_keys"}}},
        {"linux", "users", "Users & Passwords",
         {{"passwd", "passwd"}, {"chpasswd", "chpasswd"}, {"usermod", "usermod"}, {"chsh", "chsh"}}},
        {"linux", "ssh_server", "SSH Server",
         {{"sshd_config", "sshd_config"},
          {"systemctl_restart_sshd", "systemctl restart sshd", {"systemctl restart sshd", "systemctl restart ssh"}}}},
        {"linux", "sudo_admin", "Sudo/Admin",
         {{"visudo", "visudo"}, {"sudoers", "sudoers"},
          {"usermod_sudo", "usermod -aG sudo", {"usermod -ag sudo", "usermod -a -g sudo"}}}},
        {"linux", "package", "Package Management",
         {{"apt", "apt"}, {"apt_get", "apt-get"}, {"dnf", "dnf"}, {"yum", "yum"}, {"snap", "snap"},
          {"flatpak", "flatpak"}}},
        {"linux", "services", "Services", {{"systemctl", "systemctl"}, {"service", "service"}, {"initctl", "initctl"}}},
    };
    table.append(networkingCategory("linux"));
    table += {
        {"linux", "shells", "Shells", {{"bash", "bash"}, {"sh", "sh"}, {"zsh", "zsh"}, {"fish", "fish"}}},
        {"linux", "file_transfer", "File Transfer", {{"rsync", "rsync"}, {"curl", "curl"}, {"wget", "wget"}}},
        {"macos", "firewall", "Firewall", {{"pfctl", "pfctl"}, {"socketfilterfw", "socketfilterfw"}}},
        {"macos", "ssh_keys", "SSH Keys",
         {{"ssh_keygen", "ssh-keygen"}, {"ssh_copy_id", "ssh-copy-id"}, {"authorized_keys", "authorized_keys"}}},
        {"macos", "users", "Users & Passwords",
         {{"passwd", "passwd"}, {"chsh", "chsh"}, {"dscl", "dscl"}, {"sysadminctl", "sysadminctl"}}},
        {"macos", "ssh_server", "SSH Server", {{"sshd_config", "sshd_config"}, {"remotelogin", "remotelogin"}}},
        {"macos", "sudo_admin", "Sudo/Admin",
         {{"visudo", "visudo"}, {"sudoers", "sudoers"}, {"dseditgroup", "dseditgroup"}}},
        {"macos", "package", "Package Management",
         {{"brew", "brew"}, {"port", "port"}, {"softwareupdate", "softwareupdate"}}},
        {"macos", "services", "Services", {{"launchctl", "launchctl"}}},
    };
    table.append(networkingCategory("macos"));
    table += {
        {"macos", "shells", "Shells", {{"bash", "bash"}, {"sh", "sh"}, {"zsh", "zsh"}, {"fish", "fish"}}},
        {"macos", "file_transfer", "File Transfer", {{"rsync", "rsync"}, {"curl", "curl"}, {"wget", "wget"}}},
        {"windows", "firewall", "Firewall",
         {{"netsh", "netsh advfirewall"}, {"new_rule", "New-NetFirewallRule"}, {"set_rule", "Set-NetFirewallRule"},
          {"remove_rule", "Remove-NetFirewallRule"}}},
        {"windows", "ssh_keys", "SSH Keys",
         {{"ssh_keygen", "ssh-keygen"},
          {"authorized_keys", "authorized_keys", {"authorized_keys", "administrators_authorized_keys"}}}},
        {"windows", "users", "Users & Passwords",
         {{"net_user", "net user"},
          {"local_user", "LocalUser cmdlets", {"new-localuser", "set-localuser", "remove-localuser"}}}},
        {"windows", "ssh_server", "SSH Server",
         {{"sshd_config", "sshd_config"}, {"restart_sshd", "Restart-Service sshd"}}},
        {"windows", "sudo_admin", "Sudo/Admin",
         {{"admin_group", "Administrators group", {"add-localgroupmember", "net localgroup administrators"}},
          {"runas", "runas"}}},
        {"windows", "package", "Package Management", {{"winget", "winget"}, {"choco", "choco"}, {"scoop", "scoop"}}},
        {"windows", "services", "Services",
         {{"restart", "Restart-Service"}, {"stop", "Stop-Service"}, {"sc", "sc.exe"}}},
    };
    table.append(networkingCategory("windows"));
    table += {
        {"windows", "shells", "Shells", {{"powershell", "powershell"}, {"pwsh", "pwsh"}, {"cmd", "cmd"}, {"bash", "bash"}}},
        {"windows", "file_transfer", "File Transfer",
         {{"rsync", "rsync"}, {"curl", "curl"}, {"wget", "wget"}, {"iwr", "Invoke-WebRequest"}}},
    };
    return table;
}

QList<CommandRestrictionRule> buildRules()
{
    QList<CommandRestrictionRule> rules;
    for (const CategorySpec &category : tableSpec()) {
        for (const RuleSpec &spec : category.rules) {
            CommandRestrictionRule rule;
            rule.os = QString::fromLatin1(category.os);
            rule.id = rule.os + QLatin1Char('.') + QString::fromLatin1(category.key) + QLatin1Char('.')
                      + QString::fromLatin1(spec.key);
            rule.category = QString::fromLatin1(category.name);
            rule.label = QString::fromLatin1(spec.label);
            // For example, the label "New-NetFirewallRule" has no patterns of its own, so its rule
            // "windows.firewall.new_rule" looks for "new-netfirewallrule". The lower case is
            // needed because the line it is compared with is lower case too.
            rule.patterns = spec.patterns.isEmpty() ? QStringList{rule.label.toLower()} : spec.patterns;
            rules.append(rule);
        }
    }
    return rules;
}

} // namespace

const QList<CommandRestrictionRule> &CommandRestrictionsService::allRules()
{
    // Built on first use and kept for the life of the program, so the returned reference stays
    // valid.
    static const QList<CommandRestrictionRule> rules = buildRules();
    return rules;
}

QString CommandRestrictionsService::normalizeOs(const std::optional<QString> &os)
{
    // A missing system counts as empty text, which contains none of the names below and ends as
    // "unknown".
    const QString text = os.value_or(QString()).toLower();
    // The full word is tested, since "win" alone would also be found in "darwin".
    if (text.contains(QLatin1String("windows")))
        return QStringLiteral("windows");
    if (text.contains(QLatin1String("darwin")) || text.contains(QLatin1String("mac")))
        return QStringLiteral("macos");
    // The text may name a distribution without the word Linux; a distribution that is not listed
    // here and does not say Linux ends as "unknown".
    for (const char *name : {"linux", "ubuntu", "debian", "centos", "rhel", "fedora"}) {
        if (text.contains(QLatin1String(name)))
            return QStringLiteral("linux");
    }
    return QStringLiteral("unknown");
}

QString CommandRestrictionsService::osLabel(const std::optional<QString> &os)
{
    const QString normalized = normalizeOs(os);
    if (normalized == QLatin1String("macos"))
        return QStringLiteral("macOS");
    if (normalized == QLatin1String("windows"))
        return QStringLiteral("Windows");
    return QStringLiteral("Linux");
}

QList<CommandRestrictionRule> CommandRestrictionsService::rulesForOs(const std::optional<QString> &os)
{
    QString normalized = normalizeOs(os);
    // No rule in the table carries "unknown" as its system: without this swap, a host whose system
    // is missing or not recognised would have no built-in rules at all.
    if (normalized == QLatin1String("unknown"))
        normalized = QStringLiteral("linux");
    QList<CommandRestrictionRule> rules;
    for (const CommandRestrictionRule &rule : allRules()) {
        if (rule.os == normalized)
            rules.append(rule);
    }
    return rules;
}

QString CommandRestrictionsService::normalizeCommand(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Only where a command starts: "usermod -aG sudo bob" keeps its argument.
    static const QRegularExpression sudo(QStringLiteral("(^|[;&|(`]\\s*)sudo\\s+"));
    // Lower case comes first because the sudo expression knows only the lower-case word. "Sudo
    // UFW status" becomes "sudo  ufw status", then "sudo ufw status", then "ufw status".
    QString result = text.toLower();
    result.replace(blanks, QStringLiteral(" "));
    // The first group puts the separator back, so "cd /tmp; sudo ufw" becomes "cd /tmp; ufw" and
    // the two commands stay apart.
    result.replace(sudo, QStringLiteral("\\1"));
    return result.trimmed();
}

bool CommandRestrictionsService::matchesPattern(const QString &command, const QString &pattern)
{
    // Custom patterns arrive as the owner wrote them, while the command is already normalised;
    // without this step a capital letter in a pattern would keep it from matching.
    const QString normalized = normalizeCommand(pattern);
    // An empty pattern would leave only the two separators of the expression below, and a line
    // such as "a | b" would match it by its punctuation.
    if (normalized.isEmpty())
        return false;
    // Plain containment also matches the start of a longer word: "systemctl restart ssh" is found
    // in "systemctl restart sshd".
    if (normalized.contains(QLatin1Char(' ')) || normalized.contains(QLatin1Char('/'))
        || normalized.contains(QLatin1Char('-')))
        return command.contains(normalized);
    // The separators on both sides keep "nc" from matching in "rsync" and "ssh" from matching in
    // "ssh-keygen", while "/usr/bin/ssh host" still matches because "/" does not belong to words.
    // Escaping makes the dot of "sc.exe" stand for itself.
    const QRegularExpression word(QStringLiteral("(^|[^a-z0-9_-])") + QRegularExpression::escape(normalized)
                                  + QStringLiteral("([^a-z0-9_-]|$)"));
    return word.match(command).hasMatch();
}

std::optional<CommandRestrictionMatch> CommandRestrictionsService::match(const Host &host, const QString &line)
{
    if (!host.commandRestrictionsEnabled)
        return std::nullopt;
    const QString command = normalizeCommand(line);
    if (command.isEmpty())
        return std::nullopt;
    for (const CommandRestrictionRule &rule : rulesForOs(host.remoteOs)) {
        // The full id is compared, so enabling "linux.shells.bash" has no effect on a macOS host.
        if (!host.blockedCommandKeys.contains(rule.id))
            continue;
        for (const QString &pattern : rule.patterns) {
            if (matchesPattern(command, pattern))
                return CommandRestrictionMatch{rule.label, pattern};
        }
    }
    // The owner's patterns are tried whatever the system is, and only after the built-in rules, so
    // a built-in label is reported when both match.
    for (const QString &custom : host.customBlockedCommands) {
        if (matchesPattern(command, custom))
            return CommandRestrictionMatch{custom, custom};
    }
    return std::nullopt;
}
