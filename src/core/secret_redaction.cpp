#include "core/secret_redaction.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace {

const QString kRedacted = QStringLiteral("[redacted]");
QtMessageHandler previousHandler = nullptr;

using RE = QRegularExpression;
// The part of the text a match masks, [start, end).
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
};
// Decides whether a match is a secret; when it is, gives the part of it to mask.
using Masker = std::function<std::optional<Span>(const QRegularExpressionMatch &)>;

struct RedactionRule {
    RE pattern;
    Masker mask;
};

Span groupSpan(const QRegularExpressionMatch &match, int group)
{
    return {match.capturedStart(group), match.capturedEnd(group)};
}

Masker always(int group)
{
    return [group](const QRegularExpressionMatch &match) -> std::optional<Span> { return groupSpan(match, group); };
}

bool isHex(const QString &text)
{
    static const RE hex(QStringLiteral("^[0-9a-fA-F-]+$"));
    return hex.match(text).hasMatch();
}

double entropyBitsPerChar(const QString &text)
{
    QHash<QChar, int> counts;
    for (const QChar c : text)
        ++counts[c];
    double bits = 0;
    for (const int count : std::as_const(counts)) {
        const double p = double(count) / double(text.size());
        bits -= p * std::log2(p);
    }
    return bits;
}

// A value that looks drawn at random: long, mixed letters and digits, many different
// characters. Hashes and UUIDs (hex), paths and words are not.
bool looksRandom(const QString &value)
{
    if (value.size() < 20 || isHex(value) || value.startsWith(QLatin1Char('/')) || value.startsWith(QLatin1Char('.')))
        return false;
    int digits = 0, upper = 0, lower = 0;
    for (const QChar c : value) {
        digits += c.isDigit();
        upper += c.isUpper();
        lower += c.isLower();
    }
    return digits >= 2 && upper >= 2 && lower >= 2 && entropyBitsPerChar(value) >= 3.5;
}

// Base64 that decodes to bytes no text is made of: a key or a certificate's body. Base64
// of ordinary text decodes to text and stays.
bool isBinaryBase64(const QString &run)
{
    if (isHex(run))
        return false;
    const QByteArray bytes = QByteArray::fromBase64(run.toLatin1());
    if (bytes.isEmpty())
        return false;
    qsizetype binary = 0;
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        binary += (b < 0x20 && b != '\n' && b != '\r' && b != '\t') || b >= 0x7f;
    }
    return binary * 5 >= bytes.size();
}

const QList<RedactionRule> &redactionRules()
{
    const auto ci = RE::CaseInsensitiveOption;
    // The words that name a secret in an assignment, an option or a field.
    const QString secretWord = QStringLiteral("(?:password|passwd|passphrase|token|secret|api[_-]?key|"
                                              "private[_-]?key|access[_-]?key|credential)");
    // A value as a shell or a config file delimits it: quoted (the quotes stay), or a run
    // up to a blank or a shell operator. A quote followed by a blank closes a string the
    // key word stood in ("Database password: " X), so it starts no value.
    const QString value = QStringLiteral("(?:\"([^\"\\s][^\"\\n]*)\"|'([^'\\s][^'\\n]*)'|([^\\s;&|<>()\"'`]+))");
    // The value's three forms are the pattern's last three groups.
    const Masker valueMask = [](const QRegularExpressionMatch &match) -> std::optional<Span> {
        const int last = match.regularExpression().captureCount();
        for (int group = last - 2; group <= last; ++group) {
            if (match.capturedStart(group) >= 0)
                return groupSpan(match, group);
        }
        return std::nullopt;
    };
    static const QList<RedactionRule> rules{
        // A whole key block, and the rest of one cut off before its end line.
        {RE(QStringLiteral("-----BEGIN [A-Z0-9 ]*PRIVATE KEY( BLOCK)?-----[\\s\\S]*?"
                           "(-----END [A-Z0-9 ]*PRIVATE KEY( BLOCK)?-----|$)")),
         always(0)},
        // Tokens recognisable by their shape whatever they are called: GitHub, GitLab,
        // Slack, Stripe, AWS, Google, OpenAI-style, npm, PyPI, Hugging Face, SendGrid,
        // DigitalOcean, Shopify keys and JSON web tokens.
        {RE(QStringLiteral("(?<![A-Za-z0-9_])("
                           "gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{30,}|"
                           "gl(?:pat|dt|rt|ptt|cbt|oas|soat)-[A-Za-z0-9_-]{20,}|"
                           "xox[abposr]-[A-Za-z0-9-]{10,}|"
                           "(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}|whsec_[A-Za-z0-9]{20,}|"
                           "(?:AKIA|ASIA|ABIA|ACCA)[A-Z0-9]{16}|"
                           "AIza[A-Za-z0-9_-]{35}|"
                           "sk-(?:proj-|ant-|svcacct-)?[A-Za-z0-9_-]{20,}|"
                           "npm_[A-Za-z0-9]{36}|pypi-[A-Za-z0-9_-]{50,}|hf_[A-Za-z0-9]{30,}|"
                           "SG\\.[A-Za-z0-9_-]{16,}\\.[A-Za-z0-9_-]{16,}|"
                           "do[por]_v1_[a-f0-9]{64}|shp(?:at|ca|pa|ss)_[a-fA-F0-9]{32}|"
                           "eyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}"
                           ")(?![A-Za-z0-9_])")),
         always(1)},
        {RE(QStringLiteral("hooks\\.slack\\.com/services/(\\S+)"), ci), always(1)},
        {RE(QStringLiteral("(authorization\\s*[:=]\\s*)((?:bearer|basic|token)\\s+)?([^\\s\"']+)"), ci), always(3)},
        {RE(QStringLiteral("\\bbearer\\s+([A-Za-z0-9._~+/=-]{6,})"), ci), always(1)},
        {RE(QStringLiteral("--password(?:=|\\s+)") + value, ci), valueMask},
        // mysql -pSECRET: "-p" glued to its value (a lone "-p" or "-p 22" is left).
        {RE(QStringLiteral("(?:^|\\s)-p(?=[^\\s-])([^\\s;&|<>()]+)")), always(1)},
        // The password of an address: scheme://user:password@ and scheme://:password@, also
        // with the scheme cut off (a terminal line broken by keys echoed amid a command's output).
        {RE(QStringLiteral("//[^\\s:/@]*:([^\\s@/]+)@"), ci), always(1)},
        // An assignment or a field named after a secret, in a shell, a config file, a
        // connection string or JSON: only the value is masked.
        {RE(QStringLiteral("\\b[a-z0-9_.-]*") + secretWord + QStringLiteral("[a-z0-9_.-]*[\"']?[ \\t]*[:=][ \\t]*") + value,
            ci),
         valueMask},
        // Any other assignment whose value looks drawn at random.
        {RE(QStringLiteral("\\b[A-Za-z_][A-Za-z0-9_.-]*[\"']?[ \\t]*[:=][ \\t]*[\"']?([A-Za-z0-9+/_.~-]{20,}={0,2})"
                           "(?![A-Za-z0-9+/_.~=-])")),
         [](const QRegularExpressionMatch &match) -> std::optional<Span> {
             if (!looksRandom(match.captured(1)))
                 return std::nullopt;
             return groupSpan(match, 1);
         }},
        // Key and certificate bodies as base64 lines, with their header cut off; an SSH
        // public key's blob is no secret.
        {RE(QStringLiteral("(?<![A-Za-z0-9+/=])((?:ssh-[a-z0-9]+|ecdsa-sha2-[a-z0-9]+|sk-[a-z0-9@.-]+)\\s+)?"
                           "([A-Za-z0-9+/]{40,}={0,2})(?![A-Za-z0-9+/=])")),
         [](const QRegularExpressionMatch &match) -> std::optional<Span> {
             const QString run = match.captured(2);
             if (match.capturedLength(1) > 0 || !looksRandom(run) || !isBinaryBase64(run))
                 return std::nullopt;
             return groupSpan(match, 2);
         }},
    };
    return rules;
}

} // namespace

QString redactSecrets(const QString &text)
{
    // Every rule reads the text as written: a mask one rule made (a token that ran on into an
    // address) must not hide from another the secret it would have found.
    QList<Span> spans;
    for (const RedactionRule &rule : redactionRules()) {
        QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(text);
        while (matches.hasNext()) {
            if (const std::optional<Span> span = rule.mask(matches.next()); span && span->end > span->start)
                spans.append(*span);
        }
    }
    if (spans.isEmpty())
        return text;
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    QString result;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < spans.size();) {
        const qsizetype start = spans[i].start;
        qsizetype end = spans[i].end;
        // Overlapping masks (a token found by its shape and by its name) become one.
        for (++i; i < spans.size() && spans[i].start < end; ++i)
            end = std::max(end, spans[i].end);
        result += QStringView(text).mid(copied, start - copied);
        result += kRedacted;
        copied = end;
    }
    result += QStringView(text).mid(copied);
    return result;
}

void redactLogMessages()
{
    // Compiled on the thread pool while the program starts, not by its first message.
    QThreadPool::globalInstance()->start([] {
        for (const RedactionRule &rule : redactionRules())
            rule.pattern.optimize();
    });
    previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        previousHandler(type, context, redactSecrets(message));
    });
}
