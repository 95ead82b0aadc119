/*
 * Cuts a message into prose and fenced code, and works out for shell blocks what to insert and
 * whether to warn. split walks the fences in order and asks isShell about each code block; a shell
 * block then goes through looksDestructive and commandForInsert, while other blocks keep the
 * defaults of MessagePart. The destructive check is textual: it looks for words and patterns and
 * does not parse the shell. Nothing is remembered between calls except regular expressions and a
 * word list built once.
 */
#include "features/assistant/message_parts.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Expects lower-cased text, so -R counts as -r. For "rm -r -f x" the capture is " -r -f", which
// splits into two options that together set both flags.
bool rmRecursiveAndForced(const QString &lower)
{
    // The rm must open the text or follow a blank or a shell separator, so "farm -rf" does not
    // match. The capture ends at the first operand.
    static const QRegularExpression rm(QStringLiteral("(?:^|[\\s;&|(`])(?:sudo\\s+)?rm((?:\\s+-[^\\s;&|]*)+)"));
    QRegularExpressionMatchIterator it = rm.globalMatch(lower);
    while (it.hasNext()) {
        const QStringList options = it.next().captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        bool recursive = false;
        bool force = false;
        for (const QString &option : options) {
            if (option == QLatin1String("--recursive"))
                recursive = true;
            else if (option == QLatin1String("--force"))
                force = true;
            else if (!option.startsWith(QLatin1String("--"))) {
                // Short options may be bundled in any order, as in "-fr" or "-rvf". Other long
                // options are passed over, or the letter r in "--preserve-root" would count as
                // recursive.
                recursive = recursive || option.contains(QLatin1Char('r'));
                force = force || option.contains(QLatin1Char('f'));
            }
        }
        // The flags belong to one rm call: "rm -r a; rm -f b" sets one flag in each round and is
        // not reported.
        if (recursive && force)
            return true;
    }
    return false;
}

} // namespace

bool message_parts::isShell(const QString &language, const QString &code)
{
    static const QStringList shells{QStringLiteral("bash"), QStringLiteral("sh"), QStringLiteral("shell"),
                                    QStringLiteral("zsh"), QStringLiteral("powershell"), QStringLiteral("ps1")};
    if (shells.contains(language))
        return true;
    // A tag outside the list does not settle the matter: an untagged block still counts as shell
    // when its first non-blank text is one of these prefixes, compared with case.
    QString start = code;
    while (!start.isEmpty() && start.front().isSpace())
        start.remove(0, 1);
    for (const char *prefix : {"$ ", "sudo ", "Get-", "Set-", "Install-", "Start-", "Stop-", "Restart-"})
        if (start.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

bool message_parts::looksDestructive(const QString &text)
{
    const QString lower = text.toLower();
    for (const char *word : {"rm -rf", "mkfs", "apt remove", "apt purge", "apt-get remove", "apt-get purge", "yum remove",
                             "dnf remove", "chmod -r", "chown -r"})
        if (lower.contains(QLatin1String(word)))
            return true;
    // These run on the lower-cased text, so "iptables -F" is met as "-f". The chmod and chown
    // pattern stops at ; & and |, which keeps it from taking an option of the next command.
    static const QList<QRegularExpression> patterns{
        QRegularExpression(QStringLiteral("\\bdd\\b")),
        QRegularExpression(QStringLiteral("\\bfind\\b[^\\n]*\\s-delete\\b")),
        QRegularExpression(QStringLiteral("(>|\\bof=|\\btee\\s+(-a\\s+)?)\\s*/dev/(sd|hd|vd|xvd|nvme)")),
        QRegularExpression(QStringLiteral("\\btruncate\\b")),
        QRegularExpression(QStringLiteral("\\b(ip6?tables|nft)\\b[^\\n]*\\s(-f|--flush|flush)\\b")),
        QRegularExpression(QStringLiteral("\\b(shutdown|reboot|halt|poweroff)\\b")),
        QRegularExpression(QStringLiteral("\\b(chmod|chown)\\b[^\\n;&|]*\\s(-[a-z]*r[a-z]*|--recursive)\\b")),
        QRegularExpression(QStringLiteral("\\bdrop\\s+(table|database|schema|user|role|index|view)\\b")),
    };
    for (const QRegularExpression &pattern : patterns)
        if (pattern.match(lower).hasMatch())
            return true;
    return rmRecursiveAndForced(lower);
}

QString message_parts::commandForInsert(const QString &code)
{
    // The blank after the sign is required: "$ ls" becomes "ls", but "$HOME/bin/x" keeps its
    // variable.
    static const QRegularExpression shellPrompt(QStringLiteral("^\\s*\\$\\s+"));
    static const QRegularExpression continuation(QStringLiteral("^\\s*>\\s+"));
    static const QRegularExpression powershell(QStringLiteral("^\\s*PS\\s+[^>]+>\\s*"));
    QStringList lines = code.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        line.remove(shellPrompt);
        line.remove(continuation);
        line.remove(powershell);
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

QList<MessagePart> message_parts::split(const QString &content)
{
    // The lazy body ends at the nearest closing fence. A block whose closing fence has not arrived
    // yet does not match and stays in the text.
    static const QRegularExpression fence(QStringLiteral("```(\\w+)?\\n([\\s\\S]*?)```"));
    QList<MessagePart> parts;
    const auto addText = [&parts](const QString &text) {
        // Blank stretches add no part, so empty content gives an empty list and adjacent fences
        // have nothing between them.
        if (const QString trimmed = text.trimmed(); !trimmed.isEmpty())
            parts.append(MessagePart{false, trimmed, {}, false, false, {}});
    };
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = fence.globalMatch(content);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // For "Hi\n```sh\nls\n```\nBye" the fence spans 3 to 15: "Hi" is added here, last becomes
        // 15, and "Bye" is added after the loop.
        addText(content.mid(last, match.capturedStart() - last));
        MessagePart part;
        part.code = true;
        part.language = match.captured(1).toLower();
        part.text = match.captured(2).trimmed();
        part.shell = isShell(part.language, part.text);
        if (part.shell) {
            part.destructive = looksDestructive(part.text);
            part.insertCommand = commandForInsert(part.text);
        }
        parts << part;
        last = match.capturedEnd();
    }
    addText(content.mid(last));
    return parts;
}
