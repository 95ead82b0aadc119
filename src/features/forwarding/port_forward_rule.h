#pragma once

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct Host;

// Texts and checks of forwarding rule rows (the cloud's "/port-forwarding" objects with
// their sealed target opened) shared by the forwarding panel and the rule dialog.
namespace port_forward_rule {

// "local" when the row has no kind.
QString kindOf(const QJsonObject &row);
// No "decrypt_error": the target opened and the rule can start.
bool isOpenable(const QJsonObject &row);
// 127.0.0.0/8, ::1 or "localhost" (case aside); empty counts as loopback (the default).
bool isLoopback(const QString &address);

// The rule's one-line summary ("localhost:8080 → db:5432", "SOCKS :1080", "Vault
// locked", ...). A listener open beyond this machine shows its address instead of
// "localhost" (or before the SOCKS port).
QString ruleText(const QJsonObject &row);

struct Badge {
    QString text;
    QColor color;
};
Badge typeBadge(const QString &kind);

// The writable fields of a rule (what the rule dialog sends): a copy keeps its sealed
// target and drops everything the cloud or this device added.
QJsonObject duplicateBody(const QJsonObject &row);

// The rule dialog's entries.
struct Form {
    QString kind = QStringLiteral("local");
    std::optional<qint64> hostId;
    QString label;
    QString localPort;
    QString remoteHost;
    QString remotePort;
    QString bindAddress;
};

// One message per field at most, empty when the field passed.
struct FormErrors {
    QString label;
    QString host;
    QString form;
    QString localPort = {};
    QString remoteHost = {};
    QString remotePort = {};
    QString bindAddress = {};

    bool any() const;
    bool operator==(const FormErrors &) const = default;
};

// Checks the entries against the host list (a shared host's rights for the kind).
FormErrors validate(const Form &form, const QList<Host> &hosts);
// The address the listener of the rule binds: "127.0.0.1" for the kinds whose dialog
// hides the field; the field's text, or "127.0.0.1", for "remote".
QString bindAddressOf(const Form &form);
// A "remote" rule whose listener would be open to other machines: confirmed first.
bool needsBindConfirmation(const Form &form);
// The sealed target: "remote_host", "remote_port" (null when empty), "bind_address".
QJsonObject sealedTarget(const Form &form);
// The row sent to the cloud, with the three texts of the sealed target.
QJsonObject rowBody(const Form &form, const QString &encryptedBlob, const QString &nonce, const QString &encryptedKey);

} // namespace port_forward_rule
