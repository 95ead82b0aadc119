#include "core/secret_redaction.h"

#include <QList>
#include <QRegularExpression>
#include <utility>

namespace {

const QString kRedacted = QStringLiteral("[redacted]");
QtMessageHandler previousHandler = nullptr;

struct RedactionRule {
    QRegularExpression pattern;
    QString replacement;
};

const QList<RedactionRule> &redactionRules()
{
    using RE = QRegularExpression;
    const auto ci = RE::CaseInsensitiveOption;
    static const QList<RedactionRule> rules{
        // A whole key block, and the rest of one cut off before its end line.
        {RE(QStringLiteral("-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\\s\\S]*?(-----END [A-Z0-9 ]*PRIVATE KEY-----|$)")),
         kRedacted},
        {RE(QStringLiteral("(authorization\\s*[:=]\\s*)((?:bearer|basic|token)\\s+)?\\S+"), ci), QStringLiteral("\\1\\2") + kRedacted},
        {RE(QStringLiteral("\\b(bearer)\\s+[A-Za-z0-9._~+/=-]{6,}"), ci), QStringLiteral("\\1 ") + kRedacted},
        {RE(QStringLiteral("(--password=)\\S+"), ci), QStringLiteral("\\1") + kRedacted},
        {RE(QStringLiteral("(--password\\s+)\\S+"), ci), QStringLiteral("\\1") + kRedacted},
        // mysql -pSECRET: "-p" glued to its value (a lone "-p" or "-p 22" is left).
        {RE(QStringLiteral("(^|\\s)-p(?=[^\\s-])\\S+")), QStringLiteral("\\1-p") + kRedacted},
        {RE(QStringLiteral("([a-z][a-z0-9+.-]*://[^\\s:/@]+:)[^\\s@/]+@"), ci), QStringLiteral("\\1") + kRedacted + QStringLiteral("@")},
        {RE(QStringLiteral("\\b([a-z0-9_.-]*(?:password|passwd|token|secret|api[_-]?key)[a-z0-9_.-]*[\"']?[ \\t]*[:=][ \\t]*)"
                           "(\"[^\"]*\"|'[^']*'|\\S+)"),
            ci),
         QStringLiteral("\\1") + kRedacted},
    };
    return rules;
}

} // namespace

QString redactSecrets(const QString &text)
{
    QString result = text;
    for (const RedactionRule &rule : redactionRules())
        result.replace(rule.pattern, rule.replacement);
    return result;
}

void redactLogMessages()
{
    previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        previousHandler(type, context, redactSecrets(message));
    });
}
