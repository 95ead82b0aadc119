/*
 * Turns the cloud's loosely typed JSON records into the words, colours, page numbers, query paths
 * and CSV that the project views show. The functions keep no state; they read a record or a status
 * and return a value. Statuses pass through in two steps: accountStatus() and sharingStatus()
 * return fixed English keys, and statusText() and statusColor() match those keys exactly, so the
 * keys must stay untranslated and change together.
 */
#include "features/projects/project_records.h"

#include "core/json_read.h"
#include "l10n/localization_scope.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace {

const QColor kIndigo(0x63, 0x66, 0xF1);
const QColor kGreen(0x51, 0xCF, 0x66);
const QColor kRed(0xEF, 0x44, 0x44);
const QColor kGrey(0x9C, 0xA3, 0xAF);
const QColor kOrange(0xF5, 0x9E, 0x0B);
constexpr int kMaxPageCount = 999999;

// The first key that is present and not null wins, even when its text is empty: an empty
// "user_name" hides a filled "name". Numbers and booleans are turned into text, so 5 gives "5"; an
// array or object gives an empty string.
QString firstText(const QJsonObject &record, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = record.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull())
            return value.isString() ? value.toString() : value.toVariant().toString();
    }
    return {};
}

bool present(const QJsonObject &record, const char *key)
{
    const QJsonValue value = record.value(QLatin1String(key));
    return !value.isUndefined() && !value.isNull();
}

} // namespace

namespace project_records {

// Every cell is quoted, so commas and line breaks stay inside it, and inner quotes are doubled:
// a"b becomes "a""b". Null and undefined give an empty quoted cell.
QString csvCell(const QJsonValue &value)
{
    QString text = value.isUndefined() || value.isNull() ? QString()
                   : value.isString()                    ? value.toString()
                                                         : value.toVariant().toString();
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    // A spreadsheet may run a cell that starts with one of these characters as a formula, so an
    // apostrophe goes in front: =1+1 becomes '=1+1. This applies to negative numbers too. The test
    // must see the raw text, before the outer quote becomes its first character.
    if (!text.isEmpty() && kFormulaStarts.contains(text.front()))
        text.prepend(QLatin1Char('\''));
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Falls back on a missing or null first key only; an empty string there is kept. The second value
// is returned unchecked and may be undefined, which csvCell() writes as an empty cell.
QJsonValue firstValue(const QJsonObject &record, const char *first, const char *second)
{
    const QJsonValue value = record.value(QLatin1String(first));
    return value.isUndefined() || value.isNull() ? record.value(QLatin1String(second)) : value;
}

// Keeps the order and skips list items that aren't objects, so callers can read keys without
// testing each item.
QList<QJsonObject> objects(const QJsonArray &list)
{
    QList<QJsonObject> result;
    for (const QJsonValue &value : list) {
        if (value.isObject())
            result.append(value.toObject());
    }
    return result;
}

std::optional<qint64> integer(const QJsonObject &record, const QString &key)
{
    return json::lenientInteger(record.value(key));
}

// "my_role" outranks "role". The default "member" applies only when both are missing or null; an
// empty role stays empty and so passes neither isOwner() nor canViewAudit().
QString projectRole(const QJsonObject &project)
{
    const QString role = firstText(project, {"my_role", "role"});
    return role.isEmpty() && !present(project, "my_role") && !present(project, "role") ? QStringLiteral("member") : role;
}

bool isOwner(const QJsonObject &project)
{
    return projectRole(project) == QLatin1String("owner");
}

bool canViewAudit(const QJsonObject &project)
{
    const QString role = projectRole(project);
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

QString memberCountText(const QJsonObject &project)
{
    return l10n().projectMemberCount(int(integer(project, QStringLiteral("member_count")).value_or(0)));
}

// The keys are tried in this order, and an empty "user_name" already ends the search; see
// firstText().
QString memberName(const QJsonObject &member)
{
    return firstText(member, {"user_name", "name", "invited_name"});
}

QString memberEmail(const QJsonObject &member)
{
    return firstText(member, {"user_email", "email", "invited_email"});
}

QString memberRole(const QJsonObject &member)
{
    return present(member, "role") ? firstText(member, {"role"}) : QStringLiteral("member");
}

// The order of the tests matters. A member with neither email nor user id is "Not Registered"
// whatever else the record says. An "active" user counts as "Active" only with the vault set up
// and a non-empty public key, otherwise as "Vault Required". Another status, such as "suspended",
// is returned as it came, and a missing one becomes "Inactive".
QString accountStatus(const QJsonObject &member)
{
    if (!present(member, "user_email") && !present(member, "user_id"))
        return QStringLiteral("Not Registered");
    if (member.value(QStringLiteral("user_status")) == QJsonValue(QStringLiteral("active"))) {
        const QJsonValue key = member.value(QStringLiteral("user_public_key"));
        const bool ready = member.value(QStringLiteral("user_vault_setup")) == QJsonValue(true) && key.isString()
            && !key.toString().isEmpty();
        return ready ? QStringLiteral("Active") : QStringLiteral("Vault Required");
    }
    return present(member, "user_status") ? firstText(member, {"user_status"}) : QStringLiteral("Inactive");
}

// Expects the result of accountStatus(). The owner is "Shared" whatever the account's state; for
// others an account that isn't "Active" gives "Disabled" before the record's own sharing_status is
// looked at.
QString sharingStatus(const QJsonObject &member, const QString &accountStatus)
{
    if (member.value(QStringLiteral("role")) == QJsonValue(QStringLiteral("owner")))
        return QStringLiteral("Shared");
    if (accountStatus != QLatin1String("Active"))
        return QStringLiteral("Disabled");
    return member.value(QStringLiteral("sharing_status")) == QJsonValue(QStringLiteral("shared"))
        ? QStringLiteral("Shared")
        : QStringLiteral("Not Shared");
}

// Matches the keys of accountStatus() and sharingStatus(). An unknown status is returned
// untranslated, so it stays visible.
QString statusText(const QString &status)
{
    const AppLocalizations &t = l10n();
    if (status == QLatin1String("Active"))
        return t.active();
    if (status == QLatin1String("Shared"))
        return t.shared();
    if (status == QLatin1String("Not Shared"))
        return t.notShared();
    if (status == QLatin1String("Disabled"))
        return t.disabled();
    if (status == QLatin1String("Not Registered"))
        return t.notRegistered();
    if (status == QLatin1String("Vault Required"))
        return t.vaultRequired();
    if (status == QLatin1String("Inactive"))
        return t.inactive();
    return status;
}

// One palette serves both account and sharing words; "Disabled", "Inactive", "Not Registered" and
// unknown words end up grey.
QColor statusColor(const QString &status)
{
    if (status == QLatin1String("Active") || status == QLatin1String("Shared"))
        return kGreen;
    if (status == QLatin1String("Not Shared"))
        return kIndigo;
    if (status == QLatin1String("Vault Required"))
        return kOrange;
    return kGrey;
}

QString roleText(const QString &role)
{
    if (role == QLatin1String("owner"))
        return l10n().owner();
    if (role == QLatin1String("member"))
        return l10n().member();
    return role;
}

QColor roleColor(const QString &role)
{
    if (role == QLatin1String("owner"))
        return kIndigo;
    if (role == QLatin1String("admin"))
        return kGreen;
    return kGrey;
}

// Only the four listed sizes are accepted. No setting, "abc" (which toInt reads as 0) and "25" all
// give 10, so paginate() gets a size above zero from here.
int tablePageSize(const std::optional<QString> &setting)
{
    const int size = setting ? setting->toInt() : 0;
    return size == 10 || size == 20 || size == 50 || size == 100 ? size : 10;
}

// Works out the page to show from a remembered page number that may no longer exist. With total
// 45, size 20 and stored page 9: pageCount is 64 / 20 = 3, page is 3, start is 40, shown is 5, and
// the footer is on. A total of 0 gives page 1 of 1 with nothing shown and no footer. size must be
// above zero, as it is a divisor.
Page paginate(int total, int size, int storedPage)
{
    Page page;
    // Rounds up by adding size - 1 before dividing; the sum is done in 64 bits so that a total
    // near the int limit can't overflow.
    page.pageCount = std::clamp(static_cast<int>((static_cast<qint64>(total) + size - 1) / size), 1, kMaxPageCount);
    // Needs pageCount first. If rows were removed and the stored page is past the end, the last
    // page is taken.
    page.page = std::clamp(storedPage, 1, page.pageCount);
    page.start = size * (page.page - 1);
    page.shown = std::clamp(total - page.start, 0, size);
    page.footer = size < total;
    return page;
}

// Proposes a login name from the email, else the user name, else the id. The calls are separate
// because firstText() would stop at an empty email, while here an empty value has to fall through.
// If all three are empty, the bare prefix is returned.
QString defaultRemoteUsername(const QJsonObject &member)
{
    QString base = firstText(member, {"user_email"});
    if (base.isEmpty())
        base = firstText(member, {"user_name"});
    if (base.isEmpty())
        base = firstText(member, {"id"});
    // Keeps what stands before the first @ and lowers it before the replacement, since the pattern
    // would turn capitals into underscores. "Ann.Lee" thus becomes "trvx_ann_lee".
    base = base.section(QLatin1Char('@'), 0, 0).toLower();
    static const QRegularExpression other(QStringLiteral("[^a-z0-9_-]"));
    base.replace(other, QStringLiteral("_"));
    return QStringLiteral("trvx_") + base;
}

QString friendlyAccessStatus(const QString &status)
{
    const AppLocalizations &t = l10n();
    // Built on each call, so the words come from the localizations in force at that moment. The
    // fallback works on a copy of the status: "key_expired" would read "key expired".
    const QHash<QString, QString> words{{QStringLiteral("active"), t.grantStatusActive()},
                                        {QStringLiteral("disabled"), t.grantStatusDisabled()},
                                        {QStringLiteral("revoked"), t.grantStatusRevoked()},
                                        {QStringLiteral("pending"), t.grantStatusPending()},
                                        {QStringLiteral("verification_failed"), t.grantStatusVerifyFailed()},
                                        {QStringLiteral("provisioning_failed"), t.grantStatusProvisionFailed()},
                                        {QStringLiteral("failed_needs_cleanup"), t.grantStatusNeedsCleanup()},
                                        {QStringLiteral("limited_passwordless_sudo"), t.grantStatusLimitedSudo()},
                                        {QStringLiteral("passwordless_sudo"), t.passwordlessSudo()}};
    // A word the app does not know yet is shown as the cloud sent it.
    return words.value(status, QString(status).replace(QLatin1Char('_'), QLatin1Char(' ')));
}

// Only the working state and the three failures stand out; "pending", "disabled", "revoked" and
// unknown states share indigo.
QColor accessStatusColor(const QString &status)
{
    if (status == QLatin1String("active"))
        return kGreen;
    if (status == QLatin1String("provisioning_failed") || status == QLatin1String("verification_failed")
        || status == QLatin1String("failed_needs_cleanup"))
        return kRed;
    return kIndigo;
}

// An unknown or empty action gets the general working word, so the busy badge always has a text.
QString busyWord(const QString &action)
{
    const AppLocalizations &t = l10n();
    const QHash<QString, QString> words{{QStringLiteral("setup"), t.grantBusySettingUp()},
                                        {QStringLiteral("verify"), t.grantBusyVerifying()},
                                        {QStringLiteral("enable"), t.grantBusySharing()},
                                        {QStringLiteral("disable"), t.grantBusyUnsharing()},
                                        {QStringLiteral("revoke"), t.grantBusyRevoking()}};
    return words.value(action, t.grantBusyWorking());
}

// Only four states have a title of their own. For the others, such as "pending" or "revoked", the
// caller's `otherwise` is used.
QString accessStatusTitle(const QString &status, const QString &otherwise)
{
    const AppLocalizations &t = l10n();
    if (status == QLatin1String("active"))
        return t.accessReadyTitle();
    if (status == QLatin1String("disabled"))
        return t.accessUnsharedTitle();
    if (status == QLatin1String("verification_failed"))
        return t.verificationFailed();
    if (status == QLatin1String("provisioning_failed"))
        return t.provisioningFailed();
    return otherwise;
}

QString auditLogPath(qint64 projectId, const QString &search, const QString &eventType, const QString &status)
{
    return auditLogPath(QStringLiteral("/projects/%1/audit-logs").arg(projectId), search, eventType, status);
}

// Builds the query from the filters that are set. Search " rm -rf ", type "command_entered" and
// status "all" give "?limit=500&q=rm+-rf&event_type=command_entered". "all" means no filter and is
// left out, as is a blank search. An empty type or status isn't "all" and would be sent as an
// empty parameter. `base` must not hold a query already.
QString auditLogPath(const QString &base, const QString &search, const QString &eventType, const QString &status)
{
    const auto encode = [](const QString &text) {
        // Spaces are spared from the percent encoding and then turned into plus signs. A plus
        // typed by the user has become %2B by then, so the two can't be confused.
        return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral(" "))).replace(QLatin1Char(' '), QLatin1Char('+'));
    };
    QStringList parameters{QStringLiteral("limit=500")};
    if (!search.trimmed().isEmpty())
        parameters.append(QStringLiteral("q=") + encode(search.trimmed()));
    if (eventType != QLatin1String("all"))
        parameters.append(QStringLiteral("event_type=") + encode(eventType));
    if (status != QLatin1String("all"))
        parameters.append(QStringLiteral("status=") + encode(status));
    return base + QLatin1Char('?') + parameters.join(QLatin1Char('&'));
}

// These values are sent to the cloud as they stand. "all" comes first because the dropdown opens
// on its first item, and auditLogPath() leaves out exactly that word. A value added here needs a
// label in auditFilterLabel(), or its raw name is shown.
const QStringList &auditEventTypes()
{
    static const QStringList values{
        QStringLiteral("all"),           QStringLiteral("terminal_opened"), QStringLiteral("terminal_disconnected"),
        QStringLiteral("command_entered"), QStringLiteral("policy_blocked"), QStringLiteral("snippet_executed"),
        QStringLiteral("sftp_opened"),   QStringLiteral("sftp_uploaded"),   QStringLiteral("sftp_downloaded"),
        QStringLiteral("port_forward_started"), QStringLiteral("port_forward_stopped")};
    return values;
}

const QStringList &auditStatuses()
{
    static const QStringList values{QStringLiteral("all"), QStringLiteral("info"), QStringLiteral("success"),
                                    QStringLiteral("blocked"), QStringLiteral("error")};
    return values;
}

// Serves both dropdowns, but the table names only "all" and the event types. The other statuses,
// such as "blocked", come back as their raw word.
QString auditFilterLabel(const QString &value)
{
    const AppLocalizations &t = l10n();
    const QHash<QString, QString> labels{{QStringLiteral("all"), t.auditFilterAll()},
                                         {QStringLiteral("terminal_opened"), t.auditTerminalOpened()},
                                         {QStringLiteral("terminal_disconnected"), t.auditTerminalClosed()},
                                         {QStringLiteral("command_entered"), t.command()},
                                         {QStringLiteral("policy_blocked"), t.auditBlocked()},
                                         {QStringLiteral("snippet_executed"), t.auditSnippet()},
                                         {QStringLiteral("sftp_opened"), t.auditSftpOpened()},
                                         {QStringLiteral("sftp_uploaded"), t.upload()},
                                         {QStringLiteral("sftp_downloaded"), t.download()},
                                         {QStringLiteral("port_forward_started"), t.auditPortForwardOn()},
                                         {QStringLiteral("port_forward_stopped"), t.auditPortForwardOff()}};
    return labels.value(value, value);
}

// "info" and unknown statuses share indigo. The dialog also takes the "error" colour for its load
// failure message.
QColor auditStatusColor(const QString &status)
{
    if (status == QLatin1String("success"))
        return kGreen;
    if (status == QLatin1String("error"))
        return kRed;
    if (status == QLatin1String("blocked"))
        return kOrange;
    return kIndigo;
}

// Writes a header and one line per entry, joined without a closing line break; an empty list gives
// the header alone. The header names are fixed English, whatever the language.
QString auditLogsCsv(const QList<QJsonObject> &entries)
{
    QStringList lines;
    QStringList header;
    for (const char *name : {"created_at", "status", "event_type", "actor", "member", "host", "message", "command"})
        header.append(csvCell(QString::fromLatin1(name)));
    lines.append(header.join(QLatin1Char(',')));
    for (const QJsonObject &entry : entries) {
        const QJsonValue metadata = entry.value(QStringLiteral("metadata"));
        // The cells must stay in the order of the header names, because nothing but position ties
        // them together. Missing values still take up a cell, so each line has eight. Unlike the
        // dialog's card, an entry without an actor gets an empty cell and not "system".
        const QStringList cells{csvCell(entry.value(QStringLiteral("created_at"))),
                                csvCell(entry.value(QStringLiteral("status"))),
                                csvCell(entry.value(QStringLiteral("event_type"))),
                                csvCell(firstValue(entry, "actor_email", "actor_name")),
                                csvCell(firstValue(entry, "member_email", "member_name")),
                                csvCell(firstValue(entry, "host_label", "hostname")),
                                csvCell(entry.value(QStringLiteral("message"))),
                                csvCell(metadata.isObject() ? metadata.toObject().value(QStringLiteral("command")) : QJsonValue())};
        lines.append(cells.join(QLatin1Char(',')));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace project_records
