/*
 * Builds the assistant's fixed slash commands, finds them by typed text and words the request that
 * follows a diagnostic run. all makes the list afresh on each call, so its texts follow the
 * language l10n gives at that moment; find and matching both search that list. Which shell
 * commands belong to an entry is decided later: commandsFor is a stored function that takes the
 * terminal's context and answers the Windows or the POSIX list. followUp then joins prompt,
 * commands and captured output into one text.
 */
#include "features/assistant/slash_command.h"

#include "l10n/localization_scope.h"

namespace {

using CommandList = std::function<QStringList(const std::optional<TerminalAiContext> &)>;

// Both lists are copied into the function, which outlives the call of all that made it. The choice
// falls when it is called, so one entry can serve hosts of either kind.
CommandList byOs(QStringList windows, QStringList posix)
{
    return [windows, posix](const std::optional<TerminalAiContext> &context) {
        return SlashCommand::contextLooksWindows(context) ? windows : posix;
    };
}

// A real function rather than an empty std::function, since calling an empty one throws
// std::bad_function_call.
QStringList noCommands(const std::optional<TerminalAiContext> &)
{
    return {};
}

} // namespace

bool SlashCommand::contextLooksWindows(const std::optional<TerminalAiContext> &context)
{
    // An unknown host counts as not Windows, so byOs gives it the POSIX list.
    if (!context)
        return false;
    // The name may stand in either field, and a missing one counts as empty. The blank between
    // them keeps the end of one and the start of the other from forming the word together.
    return (context->remoteOs.value_or(QString()) + QLatin1Char(' ') + context->remoteOsVersion.value_or(QString()))
        .toLower()
        .contains(QLatin1String("windows"));
}

QList<SlashCommand> SlashCommand::all()
{
    const AppLocalizations &t = l10n();
    // The first list is for Windows, the second for POSIX; swapped, each host would get the
    // other's commands. The POSIX lines chain fallbacks with ||: where free is missing vm_stat is
    // tried, and the closing true keeps a missing tool from ending in an error status.
    const CommandList hostAnalysis = byOs(
        {QStringLiteral("Get-ComputerInfo | Select-Object OsName,OsVersion,CsName,CsTotalPhysicalMemory"),
         QStringLiteral("Get-PSDrive -PSProvider FileSystem | Select-Object Name,Used,Free"),
         QStringLiteral("Get-Process | Sort-Object CPU -Descending | Select-Object -First 8 ProcessName,CPU,WS"),
         QStringLiteral("Get-Service | Where-Object {$_.Status -ne \"Running\"} | Select-Object -First 20 Name,Status,StartType"),
         QStringLiteral("Get-NetTCPConnection -State Listen | Select-Object -First 20 LocalAddress,LocalPort,OwningProcess")},
        {QStringLiteral("uname -a"), QStringLiteral("df -h"), QStringLiteral("free -m 2>/dev/null || vm_stat 2>/dev/null || true"),
         QStringLiteral("systemctl --failed --no-pager 2>/dev/null || service --status-all 2>/dev/null | head -40 || true"),
         QStringLiteral("ss -tulpn 2>/dev/null || netstat -tulpn 2>/dev/null || lsof -nP -iTCP -sTCP:LISTEN 2>/dev/null | head -40 || true")});
    // df -ih counts inodes, because a disk can refuse new files with space left. du -x stays on
    // one file system, and sort with tail leaves the 20 largest entries, the largest last.
    const CommandList disk = byOs(
        {QStringLiteral("Get-PSDrive -PSProvider FileSystem | Select-Object Name,Used,Free"),
         QStringLiteral("Get-Volume | Select-Object DriveLetter,FileSystemLabel,Size,SizeRemaining")},
        {QStringLiteral("df -h"), QStringLiteral("df -ih 2>/dev/null || true"),
         QStringLiteral("du -xh --max-depth=1 . 2>/dev/null | sort -h | tail -20")});
    // The dmesg line looks for traces of processes killed for want of memory. The doubled
    // backslash is C++ escaping: grep receives \| and reads it as "or".
    const CommandList memory = byOs(
        {QStringLiteral("Get-CimInstance Win32_OperatingSystem | Select-Object TotalVisibleMemorySize,FreePhysicalMemory,TotalVirtualMemorySize,FreeVirtualMemory"),
         QStringLiteral("Get-Process | Sort-Object WS -Descending | Select-Object -First 10 ProcessName,CPU,WS")},
        {QStringLiteral("free -m 2>/dev/null || vm_stat 2>/dev/null || true"),
         QStringLiteral("ps aux --sort=-%mem 2>/dev/null | head -12 || ps aux | head -12"),
         QStringLiteral("dmesg 2>/dev/null | grep -i \"out of memory\\|oom\" | tail -20 || true")});
    // --no-pager matters here: in a terminal, systemctl and journalctl could otherwise open a
    // pager and wait for a key. The head, tail, -First and -Newest limits keep the output short
    // enough to capture.
    const CommandList services = byOs(
        {QStringLiteral("Get-Service | Where-Object {$_.Status -ne \"Running\"} | Select-Object -First 25 Name,Status,StartType"),
         QStringLiteral("Get-EventLog -LogName System -EntryType Error -Newest 20 | Select-Object TimeGenerated,Source,Message")},
        {QStringLiteral("systemctl --failed --no-pager 2>/dev/null || true"),
         QStringLiteral("systemctl list-units --type=service --state=running --no-pager 2>/dev/null | head -40 || service --status-all 2>/dev/null | head -40 || true"),
         QStringLiteral("journalctl -p err -n 50 --no-pager 2>/dev/null || tail -50 /var/log/syslog 2>/dev/null || tail -50 /var/log/messages 2>/dev/null || true")});
    // sudo -n fails instead of asking for a password, so the run does not stop at a prompt. The
    // grep takes lines that begin with the setting's name, which leaves out commented defaults.
    const CommandList security = byOs(
        {QStringLiteral("Get-NetFirewallProfile | Select-Object Name,Enabled,DefaultInboundAction,DefaultOutboundAction"),
         QStringLiteral("Get-LocalUser | Select-Object Name,Enabled,LastLogon"),
         QStringLiteral("Get-NetTCPConnection -State Listen | Select-Object -First 30 LocalAddress,LocalPort,OwningProcess")},
        {QStringLiteral("id"), QStringLiteral("who"), QStringLiteral("ss -tulpn 2>/dev/null || netstat -tulpn 2>/dev/null || true"),
         QStringLiteral("sudo -n ufw status 2>/dev/null || firewall-cmd --state 2>/dev/null && firewall-cmd --list-all 2>/dev/null || true"),
         QStringLiteral("grep -E \"^PermitRootLogin|^PasswordAuthentication|^PubkeyAuthentication\" /etc/ssh/sshd_config 2>/dev/null || true")});
    // The values follow the field order of SlashCommand: word, label, description, icon, prompt,
    // commandsFor. The order of the entries is the order that matching keeps. Those with
    // noCommands have nothing to run first.
    return {
        {QStringLiteral("/analyze-host"), t.analyzeHost(), t.aiAnalyzeHostDescription(), LineIcon::Server, t.aiAnalyzeHostPrompt(), hostAnalysis},
        {QStringLiteral("/explain-error"), t.explainError(), t.aiExplainErrorDescription(), LineIcon::Warning, t.aiExplainErrorPrompt(), noCommands},
        {QStringLiteral("/check-disk"), t.checkDisk(), t.aiCheckDiskDescription(), LineIcon::Database, t.aiCheckDiskPrompt(), disk},
        {QStringLiteral("/check-memory"), t.checkMemory(), t.aiCheckMemoryDescription(), LineIcon::Activity, t.aiCheckMemoryPrompt(), memory},
        {QStringLiteral("/check-services"), t.checkServices(), t.aiCheckServicesDescription(), LineIcon::Refresh, t.aiCheckServicesPrompt(), services},
        {QStringLiteral("/check-security"), t.checkSecurity(), t.aiCheckSecurityDescription(), LineIcon::ShieldCheck, t.aiCheckSecurityPrompt(), security},
        {QStringLiteral("/suggest-fix"), t.suggestFix(), t.aiSuggestFixDescription(), LineIcon::Pencil, t.aiSuggestFixPrompt(), noCommands},
        {QStringLiteral("/summarize-session"), t.summarizeSession(), t.aiSummarizeSessionDescription(), LineIcon::List, t.aiSummarizeSessionPrompt(), noCommands},
        {QStringLiteral("/generate-report"), t.generateReport(), t.aiGenerateReportDescription(), LineIcon::Clipboard, t.aiGenerateReportPrompt(), noCommands},
    };
}

std::optional<SlashCommand> SlashCommand::find(const QString &text)
{
    // The words in the list are lower case already, so just the input is folded. It must be the
    // word alone: " /Check-Disk " is found, "/check-disk now" is not.
    const QString word = text.trimmed().toLower();
    for (const SlashCommand &command : all())
        if (command.command == word)
            return command;
    return std::nullopt;
}

QList<SlashCommand> SlashCommand::matching(const QString &composerText)
{
    QString text = composerText;
    while (!text.isEmpty() && text.front().isSpace())
        text.remove(0, 1);
    if (!text.startsWith(QLatin1Char('/')))
        return {};
    // A lone "/" leaves an empty query, which lists the whole menu. "/disk" becomes "disk" and
    // finds /check-disk by its word; the label and description are searched too, so words of the
    // current language also match.
    const QString query = text.mid(1).trimmed().toLower();
    QList<SlashCommand> matches;
    for (const SlashCommand &command : all())
        if (query.isEmpty() || command.command.mid(1).contains(query) || command.label.toLower().contains(query)
            || command.description.toLower().contains(query))
            matches << command;
    return matches;
}

QString SlashCommand::followUp(const QString &prompt, const QStringList &commands, const QString &output)
{
    // These sentences are English whatever the language of the interface; the prompt comes as the
    // caller gives it.
    QStringList lines{prompt, QString(), QStringLiteral("The user approved this read-only diagnostic workflow."),
                      QStringLiteral("Commands requested:")};
    for (const QString &command : commands)
        lines << QStringLiteral("- ") + command;
    // Blank output is replaced by a plain statement, so the request says that nothing was captured
    // instead of leaving a gap under the heading.
    lines << QString() << QStringLiteral("Captured terminal output after running the workflow:")
          << (output.trimmed().isEmpty() ? QStringLiteral("(No terminal output captured.)") : output.trimmed()) << QString()
          << QStringLiteral("Use only this captured output and existing terminal context as evidence. Start with findings, then risks, then recommended next steps.");
    return lines.join(QLatin1Char('\n'));
}
