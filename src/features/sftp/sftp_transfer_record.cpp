/*
 * Turns ended transfers into one-line JSON texts and back, and lays out a list of them for
 * reading. The text is built by hand because QJsonObject would sort the keys. Parsing is lenient:
 * it refuses only text that is not a JSON object and gives odd or missing fields a fallback.
 * Status and direction are stored as fixed English words and translated only for display, so
 * stored records show in whatever language is current.
 */
#include "features/sftp/sftp_transfer_record.h"

#include "core/json_read.h"
#include "features/sftp/sftp_format.h"
#include "l10n/localization_scope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// Accepts every JSON type where a text is expected, so one odd field does not lose the record.
// Null and a missing key give a null QString, true gives "true", 12 gives "12", and an array or
// object comes back as compact JSON.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return QString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return QString::number(value.toDouble());
    return QString::fromUtf8(QJsonDocument(value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
                                 .toJson(QJsonDocument::Compact));
}

// The result is local time with milliseconds and no zone offset, ending for example in
// T14:03:09.250. tryParse reads such a text as local time again, so the two formats must change
// together.
QString isoTime(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

QString SftpTransferRecord::encode() const
{
    QString text = QStringLiteral("{\"direction\":%1,\"name\":%2,\"sourcePath\":%3,\"destinationPath\":%4,\"status\":%5,\"bytes\":%6,\"completedAt\":%7")
                       .arg(json::quoted(direction), json::quoted(name), json::quoted(sourcePath), json::quoted(destinationPath), json::quoted(status))
                       .arg(bytes)
                       .arg(json::quoted(isoTime(completedAt)));
    if (error)
        text += QStringLiteral(",\"error\":") + json::quoted(*error);
    return text + QLatin1Char('}');
}

std::optional<SftpTransferRecord> SftpTransferRecord::tryParse(const QString &text)
{
    QJsonParseError problem;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &problem);
    if (problem.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    SftpTransferRecord record;
    record.direction = textOf(object.value(QStringLiteral("direction")));
    record.name = textOf(object.value(QStringLiteral("name")));
    record.sourcePath = textOf(object.value(QStringLiteral("sourcePath")));
    record.destinationPath = textOf(object.value(QStringLiteral("destinationPath")));
    record.status = textOf(object.value(QStringLiteral("status")));
    const QJsonValue bytes = object.value(QStringLiteral("bytes"));
    const double number = bytes.toDouble();
    // A number is kept only if it survives the trip through qint64: 2048 stays 2048, while 1.5 is
    // cut to 1, no longer compares equal and ends as 0. A missing or non-numeric value also gives
    // 0.
    record.bytes = bytes.isDouble() && number == double(qint64(number)) ? qint64(number) : 0;
    const QDateTime completed = QDateTime::fromString(textOf(object.value(QStringLiteral("completedAt"))), Qt::ISODateWithMs);
    // An unreadable or missing time becomes the moment of parsing, so the record still has a time
    // to show.
    record.completedAt = completed.isValid() ? completed : QDateTime::currentDateTime();
    const QJsonValue error = object.value(QStringLiteral("error"));
    // Null counts as no error, like a missing key. An empty string does set one, and the history
    // then shows an empty last line.
    if (!error.isUndefined() && !error.isNull())
        record.error = textOf(error);
    return record;
}

namespace {

// Records keep the stored English words; the history shows them in the user's language.
QString historyStatus(const QString &status)
{
    if (status == QLatin1String("Done"))
        return l10n().sftpStatusDone();
    if (status == QLatin1String("Failed"))
        return l10n().sftpStatusFailed();
    if (status == QLatin1String("Canceled"))
        return l10n().sftpStatusCanceled();
    // A word other than the three that are stored is shown as it is.
    return status;
}

QString historyDirection(const QString &direction)
{
    if (direction == QLatin1String("download"))
        return l10n().download();
    if (direction == QLatin1String("upload"))
        return l10n().upload();
    return direction;
}

} // namespace

QString sftpHistoryText(const QList<SftpTransferRecord> &records)
{
    // The list is not sorted here; the caller's order is the order shown.
    if (records.isEmpty())
        return l10n().noTransferHistory();
    QStringList blocks;
    for (const SftpTransferRecord &record : records) {
        QStringList lines{QStringList{formatSftpTimestamp(record.completedAt), historyStatus(record.status), historyDirection(record.direction), record.name, formatSftpSize(record.bytes)}.join(QStringLiteral(" · ")),
            record.sourcePath + QStringLiteral(" -> ") + record.destinationPath};
        if (record.error)
            lines.append(*record.error);
        blocks.append(lines.join(QLatin1Char('\n')));
    }
    return blocks.join(QStringLiteral("\n\n"));
}
