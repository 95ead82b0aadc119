/*
 * Turns forwarding rule rows into display text and the rule dialog's entries into request bodies.
 * Rows arrive as JSON with their sealed target already opened, or with "decrypt_error" in its
 * place, and ruleText() looks for that mark before it reads a target. Entries are meant to pass
 * validate() first; then sealedTarget() gives the part to seal and rowBody() joins the sealed
 * texts to the clear fields. The body builders repeat no checks: a port that does not parse
 * becomes null there. bindAddressOf() feeds both the sealed target and the confirmation question,
 * so the address asked about is the one stored.
 */
#include "features/forwarding/port_forward_rule.h"

#include "l10n/localization_scope.h"
#include "inventory/host.h"

#include <QHostAddress>

namespace port_forward_rule {

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// Accepts a port stored as a number or as text: 8080 and "8080" both give "8080". An absent or
// null port gives empty text, so a summary can still be built around the gap.
QString portText(const QJsonValue &value)
{
    if (value.isDouble())
        return QString::number(static_cast<qint64>(value.toDouble()));
    return value.isString() ? value.toString() : QString();
}

// Anything but a string counts as empty, so callers test one condition for absent, null and blank
// values.
QString textOf(const QJsonObject &row, const char *key)
{
    const QJsonValue value = row.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : QString();
}

// Decimal only, with outer blanks dropped: " 8080 " gives 8080, while "", "80a", "0x50" and a
// number too large for 64 bits give nullopt.
std::optional<qint64> integerOf(const QString &text)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

bool hasSpace(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// Checks a port text; empty text gets `required`.
QString portError(const QString &text, const QString &required)
{
    if (text.isEmpty())
        return required;
    // Parsing comes before the range test so that "abc" and "70000" get different messages.
    // Callers pass trimmed text, otherwise a blank entry would be called "not a number" instead of
    // missing.
    const std::optional<qint64> port = integerOf(text);
    if (!port)
        return l10n().portMustBeNumber();
    if (*port < 1 || *port > 65535)
        return l10n().portMustBeRange();
    return {};
}

QString friendlyKind(const QString &kind)
{
    const AppLocalizations &t = l10n();
    if (kind == QLatin1String("remote"))
        return t.remoteForward();
    if (kind == QLatin1String("dynamic"))
        return t.dynamicSocks();
    return t.localForward();
}

} // namespace

// An absent, non-string or empty type reads as "local"; an unknown type is returned as it stands,
// so callers need a branch for it.
QString kindOf(const QJsonObject &row)
{
    const QJsonValue type = row.value(QStringLiteral("type"));
    return type.isString() && !type.toString().isEmpty() ? type.toString() : QStringLiteral("local");
}

bool isOpenable(const QJsonObject &row)
{
    return !row.contains(QStringLiteral("decrypt_error"));
}

bool isLoopback(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // No name lookup happens here: a host name such as "db" does not parse as an address and so
    // counts as not loopback, which leads to a confirmation for a remote rule.
    const QHostAddress host(text);
    return !host.isNull() && host.isLoopback();
}

QString ruleText(const QJsonObject &row)
{
    // Has to come first, because a row that did not open has no target to show. Only
    // "vault_locked" can be cured by unlocking; other values ask for the rule to be created again.
    if (row.contains(QStringLiteral("decrypt_error"))) {
        return row.value(QStringLiteral("decrypt_error")).toString() == QLatin1String("vault_locked")
                   ? l10n().forwardVaultLocked()
                   : l10n().forwardRecreateRequired();
    }
    const QString kind = kindOf(row);
    const QString localPort = portText(row.value(QStringLiteral("local_port")));
    const QString remotePort = portText(row.value(QStringLiteral("remote_port")));
    const QString remoteHost = textOf(row, "remote_host").isEmpty() ? QStringLiteral("localhost") : textOf(row, "remote_host");
    const QString bind = textOf(row, "bind_address");
    const QString arrow = QStringLiteral(" \u2192 ");
    if (kind == QLatin1String("local"))
        return (isLoopback(bind) ? QStringLiteral("localhost") : bind) + QLatin1Char(':') + localPort + arrow + remoteHost
               + QLatin1Char(':') + remotePort;
    if (kind == QLatin1String("remote"))
        return (isLoopback(bind) ? remoteHost : bind) + QLatin1Char(':') + remotePort + arrow + QStringLiteral("localhost:")
               + localPort;
    if (kind == QLatin1String("dynamic"))
        return QStringLiteral("SOCKS ") + (isLoopback(bind) ? QString() : bind) + QLatin1Char(':') + localPort;
    // An unknown kind shows just its two ports, since it is not known which side listens.
    return localPort + arrow + remotePort;
}

Badge typeBadge(const QString &kind)
{
    if (kind == QLatin1String("remote"))
        return {l10n().forwardRemote(), QColor(QStringLiteral("#F59E0B"))};
    if (kind == QLatin1String("dynamic"))
        return {l10n().forwardDynamic(), QColor(QStringLiteral("#8B5CF6"))};
    return {l10n().forwardLocal(), QColor(QStringLiteral("#6366F1"))};
}

QJsonObject duplicateBody(const QJsonObject &row)
{
    QJsonObject body;
    body.insert(QStringLiteral("label"), row.value(QStringLiteral("label")).toString() + QStringLiteral(" (Copy)"));
    // The last three keys belong together: the blob opens only with its own nonce and key, so they
    // are copied unchanged and the vault need not be unlocked. The target's clear fields are left
    // out.
    for (const char *key : {"type", "host_id", "local_port", "encrypted_blob", "nonce", "encrypted_port_forward_key"}) {
        const QJsonValue value = row.value(QLatin1String(key));
        // Undefined means the key is absent. A null that the row really holds is still copied.
        if (!value.isUndefined())
            body.insert(QLatin1String(key), value);
    }
    return body;
}

bool FormErrors::any() const
{
    return !(label.isEmpty() && host.isEmpty() && form.isEmpty() && localPort.isEmpty() && remoteHost.isEmpty()
             && remotePort.isEmpty() && bindAddress.isEmpty());
}

// Fills the messages for the entries that matter to the kind and leaves the others empty, so text
// left in a field the kind does not use cannot block a save. An empty result, seen through any(),
// means the form may be sent.
FormErrors validate(const Form &form, const QList<Host> &hosts)
{
    const AppLocalizations &t = l10n();
    FormErrors errors;
    if (form.label.trimmed().isEmpty())
        errors.label = t.labelRequired();
    if (!form.hostId) {
        errors.host = t.hostRequired();
    } else {
        // Rights are checked for shared hosts alone. An id that is not in the list gives no
        // message here.
        for (const Host &host : hosts) {
            if (host.id != *form.hostId || !host.isTeamHost)
                continue;
            // An unknown kind falls back to the host's general forwarding right.
            const bool allowed = form.kind == QLatin1String("local")    ? host.allowPortForwardLocal
                                 : form.kind == QLatin1String("remote")  ? host.allowPortForwardRemote
                                 : form.kind == QLatin1String("dynamic") ? host.allowPortForwardDynamic
                                                                         : host.allowPortForwarding;
            if (!allowed)
                errors.form = friendlyKind(form.kind) + QStringLiteral(" is not allowed for this shared host.");
        }
    }
    const QString localPort = form.localPort.trimmed();
    errors.localPort = portError(localPort, t.localPortRequired());
    // The dereference relies on portError() having passed, which proves that the text parses.
    // Ports below 1024 usually need extra privileges to listen on, so "80" fails for local and
    // dynamic rules; for a remote rule the local port is a destination, so "80" is fine.
    if (errors.localPort.isEmpty() && form.kind != QLatin1String("remote") && *integerOf(localPort) < 1024)
        errors.localPort = (form.kind == QLatin1String("dynamic") ? t.socksPort() : t.localPort())
                           + QStringLiteral(" must be 1024 or higher.");
    if (form.kind == QLatin1String("local")) {
        const QString remoteHost = form.remoteHost.trimmed();
        if (remoteHost.isEmpty())
            errors.remoteHost = t.remoteHostRequired();
        else if (hasSpace(remoteHost))
            errors.remoteHost = QStringLiteral("Remote host cannot contain spaces.");
    }
    if (form.kind == QLatin1String("local") || form.kind == QLatin1String("remote"))
        errors.remotePort = portError(form.remotePort.trimmed(), t.remotePortRequired());
    if (form.kind == QLatin1String("remote") && hasSpace(form.bindAddress.trimmed()))
        errors.bindAddress = QStringLiteral("Bind address cannot contain spaces.");
    return errors;
}

QString bindAddressOf(const Form &form)
{
    const QString bind = form.bindAddress.trimmed();
    return form.kind == QLatin1String("remote") && !bind.isEmpty() ? bind : kLoopback;
}

bool needsBindConfirmation(const Form &form)
{
    return !isLoopback(bindAddressOf(form));
}

QJsonObject sealedTarget(const Form &form)
{
    const QString remoteHost = form.remoteHost.trimmed();
    const std::optional<qint64> remotePort = integerOf(form.remotePort);
    return QJsonObject{{QStringLiteral("remote_host"), remoteHost.isEmpty() ? kLoopback : remoteHost},
        {QStringLiteral("remote_port"), remotePort ? QJsonValue(*remotePort) : QJsonValue()},
        {QStringLiteral("bind_address"), bindAddressOf(form)}};
}

// The three sealed texts must come from one sealing of sealedTarget() for the same form, because
// the host and ports of the target do not appear in clear here, apart from the local port.
QJsonObject rowBody(const Form &form, const QString &encryptedBlob, const QString &nonce, const QString &encryptedKey)
{
    const std::optional<qint64> localPort = integerOf(form.localPort);
    return QJsonObject{{QStringLiteral("label"), form.label.trimmed()}, {QStringLiteral("type"), form.kind},
        {QStringLiteral("host_id"), form.hostId ? QJsonValue(*form.hostId) : QJsonValue()},
        {QStringLiteral("local_port"), localPort ? QJsonValue(*localPort) : QJsonValue()},
        {QStringLiteral("encrypted_blob"), encryptedBlob}, {QStringLiteral("nonce"), nonce},
        {QStringLiteral("encrypted_port_forward_key"), encryptedKey}};
}

} // namespace port_forward_rule
