/*
 * Turns the choices of a host grant into the texts that go onto a host: sudoers rules, resource
 * limit entries and authorized_keys lines. Sudo commands pass one common check, whether they
 * arrive as typed text or as a list, and the builders further down rely on it: sudoRule writes its
 * commands exactly as given, and authorizedKeyLine only trims the key that managedPublicKeyLine is
 * there to check. Problems come back as an error text or an empty optional. No call leaves state
 * behind for the next, so order matters only in that checks come before builders.
 */
#include "features/host_accounts/host_access_rules.h"

#include "core/allowed_sources.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace {

// Programs that give whoever runs them as root a shell, other programs or files of their
// choice: shells, sudo itself, interpreters, editors, pagers, and the tools that start
// commands or write where they are told.
const QSet<QString> &deniedSudoPrograms()
{
    // Entries are compared exactly, case included, with what programName returns, so they carry no
    // path and no trailing version digits. "python" covers /usr/bin/python3.11, while an entry
    // "python3" would never match.
    static const QSet<QString> names{
        // shells and privilege tools
        QStringLiteral("bash"), QStringLiteral("sh"), QStringLiteral("zsh"), QStringLiteral("fish"), QStringLiteral("dash"),
        QStringLiteral("ksh"), QStringLiteral("csh"), QStringLiteral("tcsh"), QStringLiteral("ash"), QStringLiteral("busybox"),
        QStringLiteral("sudo"), QStringLiteral("sudoedit"), QStringLiteral("su"), QStringLiteral("doas"), QStringLiteral("pkexec"),
        QStringLiteral("visudo"),
        // interpreters
        QStringLiteral("python"), QStringLiteral("perl"), QStringLiteral("ruby"), QStringLiteral("node"), QStringLiteral("nodejs"),
        QStringLiteral("php"), QStringLiteral("lua"), QStringLiteral("tclsh"), QStringLiteral("wish"), QStringLiteral("expect"),
        QStringLiteral("awk"), QStringLiteral("gawk"), QStringLiteral("mawk"), QStringLiteral("nawk"), QStringLiteral("sed"),
        QStringLiteral("irb"), QStringLiteral("gdb"), QStringLiteral("make"),
        // editors and pagers
        QStringLiteral("vi"), QStringLiteral("vim"), QStringLiteral("nvim"), QStringLiteral("view"), QStringLiteral("rvim"),
        QStringLiteral("ex"), QStringLiteral("ed"), QStringLiteral("nano"), QStringLiteral("pico"), QStringLiteral("emacs"),
        QStringLiteral("joe"), QStringLiteral("mcedit"), QStringLiteral("less"), QStringLiteral("more"), QStringLiteral("most"),
        QStringLiteral("pg"), QStringLiteral("man"),
        // starting other commands
        QStringLiteral("env"), QStringLiteral("find"), QStringLiteral("xargs"), QStringLiteral("nice"), QStringLiteral("nohup"),
        QStringLiteral("timeout"), QStringLiteral("time"), QStringLiteral("watch"), QStringLiteral("script"),
        QStringLiteral("strace"), QStringLiteral("ltrace"), QStringLiteral("chroot"), QStringLiteral("setsid"),
        QStringLiteral("unshare"), QStringLiteral("nsenter"), QStringLiteral("flock"), QStringLiteral("stdbuf"),
        QStringLiteral("taskset"), QStringLiteral("ionice"), QStringLiteral("systemd-run"), QStringLiteral("screen"),
        QStringLiteral("tmux"), QStringLiteral("ssh"), QStringLiteral("crontab"), QStringLiteral("at"),
        QStringLiteral("docker"), QStringLiteral("git"),
        // writing files
        QStringLiteral("tee"), QStringLiteral("cp"), QStringLiteral("mv"), QStringLiteral("dd"), QStringLiteral("install"),
        QStringLiteral("ln"), QStringLiteral("rsync"), QStringLiteral("tar"), QStringLiteral("zip"), QStringLiteral("unzip"),
        QStringLiteral("chmod"), QStringLiteral("chown"), QStringLiteral("truncate"), QStringLiteral("curl"),
        QStringLiteral("wget"), QStringLiteral("scp"), QStringLiteral("sftp"), QStringLiteral("passwd"),
        QStringLiteral("chpasswd"), QStringLiteral("useradd"), QStringLiteral("usermod"), QStringLiteral("mount"),
        QStringLiteral("openssl"),
        // network relays
        QStringLiteral("nc"), QStringLiteral("ncat"), QStringLiteral("netcat"), QStringLiteral("socat"),
    };
    return names;
}

// "python3.11" and "bash5" are the programs their names begin with.
QString programName(const QString &line)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression version(QStringLiteral("[0-9.]+$"));
    const QString first = line.split(blanks, Qt::SkipEmptyParts).value(0);
    // For "/usr/bin/python3.11 -V" the first word is cut after its last slash to "python3.11", and
    // removing the trailing digits and dots leaves "python".
    QString name = first.mid(first.lastIndexOf(QLatin1Char('/')) + 1);
    const QString bare = QString(name).remove(version);
    // A name made only of digits and dots would shrink to nothing, so it is kept whole.
    return bare.isEmpty() ? name : bare;
}

// Gives the first reason to refuse a command, or none. The line must already be trimmed, because a
// leading blank would fail the path test.
std::optional<QString> sudoCommandError(const QString &line)
{
    // Shell syntax, sudoers' own separators, escapes, negation, comments and wildcards.
    static const QRegularExpression unsafe(QStringLiteral("[;&|`<>*?\\[\\],:=\\\\!#\"]|\\$\\(|[\\x00-\\x1f\\x7f]"));
    // This also turns away a bare "ALL", which sudoers would read as every command.
    if (!line.startsWith(QLatin1Char('/')))
        return QStringLiteral("Command must start with an absolute path: ") + line;
    // sudoRule joins the commands with ", " and escapes nothing, so a comma inside one would start
    // another command in the rule: "/usr/bin/id, ALL" has to stop here. A tab between arguments
    // counts as a control character and is refused too.
    if (unsafe.match(line).hasMatch())
        return QStringLiteral("Command contains unsafe shell syntax: ") + line;
    const QString name = programName(line);
    if (deniedSudoPrograms().contains(name))
        return QStringLiteral("Command is too powerful for limited sudo: ") + name;
    return std::nullopt;
}

// An integer of at least 1 from a JSON value: whole numbers, numbers (rounded), or texts of
// digits.
std::optional<qint64> positiveCount(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || number <= 0)
            return std::nullopt;
        // Rounding can still end at 0, hence the second test: 0.4 becomes 0 and gives none, 0.5
        // becomes 1, 2.6 becomes 3.
        const auto rounded = qint64(std::llround(number));
        return rounded >= 1 ? std::optional<qint64>(rounded) : std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        // " 20 " gives 20; "0", "2.5" and numbers too large for 64 bits give none.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok && parsed >= 1 ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

// The second key is used when the first is missing and also when its value doesn't count: with
// "max_processes" 0 and "nproc" 50 the result is 50.
std::optional<qint64> limitValue(const QJsonObject &limits, const char *first, const char *second)
{
    if (auto value = positiveCount(limits.value(QLatin1String(first))))
        return value;
    return positiveCount(limits.value(QLatin1String(second)));
}

// Keeps the first of equal entries in the order given; the comparison is case-sensitive.
QStringList uniqueTrimmed(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !kept.contains(trimmed))
            kept.append(trimmed);
    }
    return kept;
}

} // namespace

host_access_rules::LimitedSudoCommandParseResult host_access_rules::parseLimitedSudoCommands(const QString &text)
{
    QStringList lines;
    // Splitting at the line feed is enough for CRLF text, since trimming removes the carriage
    // return.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return checkLimitedSudoCommands(lines);
}

host_access_rules::LimitedSudoCommandParseResult host_access_rules::checkLimitedSudoCommands(const QStringList &commands)
{
    QStringList lines;
    for (const QString &command : commands) {
        if (!command.trimmed().isEmpty())
            lines.append(command.trimmed());
    }
    // An empty list is an error of its own, so a result without error holds at least one command
    // and sudoRule has something to write.
    if (lines.isEmpty())
        return {{}, QStringLiteral("Add at least one allowed sudo command.")};
    for (const QString &line : lines) {
        // Stops at the first refused line and hands back all lines, repeats included, so that the
        // user's input isn't lost.
        if (auto error = sudoCommandError(line))
            return {lines, error};
    }
    return {uniqueTrimmed(lines), std::nullopt};
}

QStringList host_access_rules::cleanAllowedIps(const QStringList &addresses)
{
    QStringList kept;
    for (const QString &entry : uniqueTrimmed(addresses)) {
        // Other entries are left out without any report, so a caller who must refuse them has to
        // compare or check beforehand.
        if (allowed_sources::isAddressOrNetwork(entry))
            kept.append(entry);
    }
    return kept;
}

// One bad field discards the whole result, including the fields already read, so a caller never
// gets half a set of limits.
host_access_rules::ResourceLimitsParseResult host_access_rules::parseResourceLimits(const QList<std::pair<QString, QString>> &fields)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    QJsonObject limits;
    for (const auto &[key, text] : fields) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            continue;
        bool ok = false;
        const qint64 value = trimmed.toLongLong(&ok);
        // Both tests must hold: the pattern admits only an optional sign and digits, and the
        // conversion catches overflow. "+5" gives 5, "-5" fails on the range, and a number of
        // twenty nines fails to convert.
        if (!whole.match(trimmed).hasMatch() || !ok || value < 1)
            return {{}, QStringLiteral("Use positive whole numbers only.")};
        limits.insert(key, value);
    }
    return {limits, std::nullopt};
}

// Writes limits.conf entries of the form "<user> <type> <item> <value>", for example "dev hard
// nproc 100". Hard and soft get the same value, so the account's processes start at the ceiling
// and can't raise it.
QString host_access_rules::resourceLimitsFile(const QString &user, const QJsonObject &limits)
{
    QStringList lines;
    const auto add = [&](const char *type, const char *item, qint64 value) {
        lines.append(user + QLatin1Char(' ') + QLatin1String(type) + QLatin1Char(' ') + QLatin1String(item) + QLatin1Char(' ')
                     + QString::number(value));
    };
    if (auto processes = limitValue(limits, "max_processes", "nproc")) {
        add("hard", "nproc", *processes);
        add("soft", "nproc", *processes);
    }
    if (auto memory = limitValue(limits, "memory_mb", "max_memory_mb")) {
        // The "as" item counts in KiB, so 512 MB is written as 524288.
        add("hard", "as", *memory * 1024);
        add("soft", "as", *memory * 1024);
    }
    // The "cpu" item is counted in minutes, so this value needs no conversion.
    if (auto cpu = limitValue(limits, "cpu_minutes", "max_cpu_minutes")) {
        add("hard", "cpu", *cpu);
        add("soft", "cpu", *cpu);
    }
    if (auto logins = limitValue(limits, "max_logins", "sessions"))
        add("hard", "maxlogins", *logins);
    // Without a usable limit not even the marker comment is written, so an empty text tells the
    // caller that there is nothing to put in place.
    if (lines.isEmpty())
        return {};
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n# Managed by Tarvex\n");
}

std::optional<QString> host_access_rules::managedPublicKeyLine(const QString &publicKey)
{
    // Neither part of the pattern admits a line break, so the text can't add a second entry to
    // authorized_keys.
    static const QRegularExpression line(QStringLiteral("^ssh-ed25519 ([A-Za-z0-9+/]+={0,2})( [\\x20-\\x7e]*)?$"));
    const QString trimmed = publicKey.trimmed();
    const auto match = line.match(trimmed);
    if (!match.hasMatch() || match.captured(2).contains(QLatin1Char('"')) || match.captured(2).contains(QLatin1Char('\''))
        || match.captured(2).contains(QLatin1Char('\\')))
        return std::nullopt;
    // The blob itself names its type and holds the 32-byte key.
    const QByteArray blob = QByteArray::fromBase64(match.captured(1).toLatin1());
    // Two length-prefixed fields in big-endian order: 11 for the type name, then 32 for the key.
    // The literal macro keeps the embedded zero bytes, where a plain C string would end at the
    // first one.
    const QByteArray type = QByteArrayLiteral("\0\0\0\x0bssh-ed25519\0\0\0\x20");
    // The prefix is 4 + 11 + 4 = 19 bytes, so a valid blob has exactly 51; a shorter, longer or
    // differently typed one is refused.
    if (blob.size() != type.size() + 32 || !blob.startsWith(type))
        return std::nullopt;
    return trimmed;
}

QString host_access_rules::sessionWrapperPath(const QString &user)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_.-]"));
    // Replacing works on a copy, one character for one: "ana@corp" ends in "ana_corp". This also
    // keeps quotes and blanks out of the command="..." option built from the path.
    return QStringLiteral("/usr/local/bin/tarvex-managed-session-") + QString(user).replace(other, QStringLiteral("_"));
}

QString host_access_rules::authorizedKeyLine(const QString &user, const QString &publicKey,
                                             const RemoteHostAccessCapabilities &capabilities, const QStringList &allowedIps,
                                             bool sessionWrapper)
{
    QStringList options;
    const QStringList sources = cleanAllowedIps(allowedIps);
    // With no usable source the option is left out, and the key is then accepted from any address.
    if (!sources.isEmpty())
        options.append(QStringLiteral("from=\"") + sources.join(QLatin1Char(',')) + QLatin1Char('"'));
    // sshd runs a forced command in place of whatever the client asks for, the SFTP subsystem
    // included, which is how the wrapper gets to decide.
    if (sessionWrapper && !capabilities.allowSftp)
        options.append(QStringLiteral("command=\"") + sessionWrapperPath(user) + QLatin1Char('"'));
    if (!capabilities.allowTerminal)
        options.append(QStringLiteral("no-pty"));
    // X11 and agent forwarding have no switch of their own here; they follow port forwarding.
    if (!capabilities.portForwardingAllowed())
        options << QStringLiteral("no-port-forwarding") << QStringLiteral("no-X11-forwarding")
                << QStringLiteral("no-agent-forwarding");
    const QString key = publicKey.trimmed();
    // Options are joined by commas without blanks, because sshd ends the option list at the first
    // blank outside quotes.
    return options.isEmpty() ? key : options.join(QLatin1Char(',')) + QLatin1Char(' ') + key;
}

QString host_access_rules::sudoRule(const QString &user, const QString &sudoLevel, const QStringList &limitedCommands,
                                    const QString &runAs)
{
    const QString head = user + QStringLiteral(" ALL=(") + runAs + QStringLiteral(") NOPASSWD: ");
    // Every level other than limited gets ALL, even kNone, so grantsSudo must be asked before a
    // rule is written.
    if (sudoLevel != sudo_level::kLimited)
        return head + QStringLiteral("ALL");
    QStringList commands;
    // The tag is repeated for each command, giving "dev ALL=(ALL:ALL) NOPASSWD: NOEXEC:
    // /usr/bin/id, NOEXEC: /usr/bin/uptime". NOEXEC makes sudo keep dynamically linked programs
    // from starting others.
    for (const QString &command : limitedCommands)
        commands.append(QStringLiteral("NOEXEC: ") + command);
    return head + commands.join(QStringLiteral(", "));
}

bool host_access_rules::grantsSudo(const QString &sudoLevel, bool passwordlessSudo)
{
    if (sudoLevel == sudo_level::kNone)
        return false;
    // The limited level counts whatever the flag says; the full level needs the flag set as well.
    return passwordlessSudo || sudoLevel == sudo_level::kLimited;
}
