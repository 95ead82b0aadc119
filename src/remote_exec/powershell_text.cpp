/*
 * Works in both directions between the program and PowerShell: it quotes text and packs scripts
 * into a command line, and it turns the CLIXML that PowerShell may print back into readable lines.
 */
#include "remote_exec/powershell_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// PowerShell accepts the typographic single quotes as string delimiters too, so literal doubles
// all of these.
const char16_t kPowerShellQuotes[] = {u'\'', u'\u2018', u'\u2019', u'\u201A', u'\u201B'};

// kind goes into the pattern unescaped, so it must be a plain word. The captured text is still
// escaped.
QStringList cliXmlElements(const QString &text, const QString &kind)
{
    const QRegularExpression element(QStringLiteral("<S\\s+S=\"(?i:") + kind + QStringLiteral(")\"[^>]*>([\\s\\S]*?)</S>"));
    QStringList found;
    for (auto it = element.globalMatch(text); it.hasNext();)
        found.append(it.next().captured(1));
    return found;
}

QString unescapeCliXml(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // Must come last: "&amp;lt;" stands for the text "&lt;" and would otherwise end up as "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype from = 0;
    // One pass only, so decoded text is not decoded again: "_x005F_x000A_" becomes the text
    // "_x000A_".
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(text).mid(from, match.capturedStart() - from);
        out += QChar(char16_t(match.captured(1).toUShort(nullptr, 16)));
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    static const QRegularExpression terminalEscape(QStringLiteral("\x1b\\[[\\x30-\\x3f]*[\\x20-\\x2f]*[\\x40-\\x7e]"));
    // Done after decoding, because the escape character can arrive as "_x001B_".
    out.remove(terminalEscape);
    return out;
}

} // namespace

// Doubling a quote keeps it inside the string: it's becomes 'it''s'.
QString powershell_text::literal(const QString &text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('\'');
    for (const QChar c : text) {
        quoted += c;
        if (std::find(std::begin(kPowerShellQuotes), std::end(kPowerShellQuotes), c.unicode()) != std::end(kPowerShellQuotes))
            quoted += c;
    }
    quoted += QLatin1Char('\'');
    return quoted;
}

QString powershell_text::encoded(const QString &script)
{
    QByteArray utf16;
    utf16.reserve(script.size() * 2);
    for (const QChar c : script) {
        // Low byte first, the UTF-16LE that -EncodedCommand expects: "A" becomes "QQA=".
        utf16.append(char(c.unicode() & 0xff));
        utf16.append(char(c.unicode() >> 8));
    }
    return QString::fromLatin1(utf16.toBase64());
}

QString powershell_text::command(const QString &script)
{
    // Base64 has no spaces or quotes, so the script needs no further quoting.
    return QStringLiteral("powershell -NoProfile -NonInteractive -EncodedCommand ") + encoded(script);
}

QString decodePowerShellCliXml(const QString &text)
{
    QString body = text;
    const qsizetype mark = body.indexOf(QChar(0xFEFF));
    if (mark >= 0)
        body.remove(mark, 1);
    body = body.trimmed();
    // Other text is returned as it came, neither trimmed nor stripped of its mark.
    if (!body.contains(QLatin1String("#< CLIXML")) && !body.startsWith(QLatin1String("<Objs")))
        return text;
    // Output elements are used only when there is no error element.
    QStringList texts = cliXmlElements(body, QStringLiteral("error"));
    const bool errors = !texts.isEmpty();
    if (!errors)
        texts = cliXmlElements(body, QStringLiteral("output"));
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    QStringList items;
    for (const QString &raw : texts) {
        QStringList lines;
        for (const QString &line : unescapeCliXml(raw).split(lineBreaks)) {
            if (!line.trimmed().isEmpty())
                lines.append(line.trimmed());
        }
        if (lines.isEmpty())
            continue;
        // An error keeps just its first line, while output keeps all its non-blank lines.
        const QString item = errors ? lines.first() : lines.join(QLatin1Char('\n'));
        if (!items.contains(item))
            items.append(item);
    }
    return items.join(QLatin1Char('\n'));
}
