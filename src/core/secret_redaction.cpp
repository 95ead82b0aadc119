#include "core/secret_redaction.h"

#include <QRegularExpression>

QString redactSecrets(const QString &text)
{
    static const QRegularExpression assignment(
        QStringLiteral("(password|passwd|token|secret|api[_-]?key)\\s*[:=]\\s*\\S+"),
        QRegularExpression::CaseInsensitiveOption);
    // "mysql -uroot -pSECRET db": the value is glued to "-p" (a bare "-p" asks for it).
    static const QRegularExpression mysqlOption(
        QStringLiteral("(\\b(?:mysql|mysqldump|mysqladmin|mariadb|mariadb-dump)\\b[^\\n]*?\\s-p)(?=\\S)\\S+"));
    static const QRegularExpression sshpassOption(QStringLiteral("(\\bsshpass\\s+(?:-\\S+\\s+)*?-p)\\s*\\S+"));
    QString result = text;
    result.replace(assignment, QStringLiteral("\\1=[redacted]"));
    result.replace(mysqlOption, QStringLiteral("\\1[redacted]"));
    result.replace(sshpassOption, QStringLiteral("\\1 [redacted]"));
    return result;
}
