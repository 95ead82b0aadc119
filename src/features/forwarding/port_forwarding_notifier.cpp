/*
 * Keeps the account's forwarding rules as observable state, read from the cloud and opened with
 * the vault. fetch() takes the list, passes the rows one by one through withDecryptedFields() and
 * publishes them together at the end. create() and remove() change the cloud first and then load
 * again, while save() leaves the reload to its caller. Two counters, one for clear() and one for
 * load order, decide whether a finished load may still be shown.
 */
#include "features/forwarding/port_forwarding_notifier.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "cloud/api_service.h"
#include "core/error_sink.h"

#include <QJsonArray>

namespace {

const QString kForwardsPath = QStringLiteral("/port-forwarding");

std::optional<QString> sealedField(const QJsonObject &row, const QString &key)
{
    // An empty string still counts as present; a missing key, null or another type does not.
    const QJsonValue value = row.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QJsonValue valueOrNull(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

} // namespace

PortForwardingNotifier::PortForwardingNotifier(ApiService &api, VaultAccess vault, QObject *parent)
    : StateNotifier<QList<QJsonObject>>({}, parent), _api(api), _vault(vault)
{
}

QCoro::Task<> PortForwardingNotifier::fetch()
{
    // Taken before the first wait, so that a clear() during the load shows up as a changed number
    // afterwards.
    const quint64 generation = _generation;
    const quint64 load = ++_loadsStarted;
    const QJsonArray reply = co_await _api.getList(kForwardsPath);
    QList<QJsonObject> rows;
    for (const QJsonValue &element : reply) {
        // One malformed element fails the whole load, and the rows shown before stay in place.
        if (!element.isObject())
            throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid port forwarding rule."));
        rows.append(co_await withDecryptedFields(element.toObject()));
    }
    // A load that started before the one shown last is older news.
    if (generation != _generation || load < _loadShown)
        co_return;
    // If loads 1 and 2 overlap and 2 ends first, this becomes 2 and load 1 is dropped (1 < 2). If
    // load 2 fails, it stays at 0 and load 1 may still be shown.
    _loadShown = load;
    setState(std::move(rows));
}

QCoro::Task<QJsonObject> PortForwardingNotifier::withDecryptedFields(QJsonObject row)
{
    const auto blob = sealedField(row, QStringLiteral("encrypted_blob"));
    const auto nonce = sealedField(row, QStringLiteral("nonce"));
    const auto key = sealedField(row, QStringLiteral("encrypted_port_forward_key"));
    if (!blob || !nonce || !key) {
        // Only a sealed target is this user's own: clear fields from the cloud are not used.
        for (const char *field : {"remote_host", "remote_port", "bind_address"})
            row.remove(QLatin1String(field));
        row.insert(QStringLiteral("decrypt_error"), QStringLiteral("missing_target"));
        co_return row;
    }
    if (!_vault.unlocked()) {
        row.insert(QStringLiteral("decrypt_error"), QStringLiteral("vault_locked"));
        co_return row;
    }
    try {
        const auto target = co_await _vault.openItem(*blob, *key, *nonce);
        // The vault can lock between the test above and the opening, so no result is treated as
        // locked too.
        if (!target) {
            row.insert(QStringLiteral("decrypt_error"), QStringLiteral("vault_locked"));
            co_return row;
        }
        // Overwrites clear values the cloud may have sent; a field missing from the sealed target
        // becomes null instead of keeping the cloud's value.
        for (const char *field : {"remote_host", "remote_port", "bind_address"})
            row.insert(QLatin1String(field), valueOrNull(*target, QLatin1String(field)));
        co_return row;
    } catch (const std::exception &failure) {
        // The failure stays with its row: it is reported and marked, and the other rules still
        // load.
        reportFailure(failure, QStringLiteral("port_forwarding"),
                                      QStringLiteral("portForwarding.decryptRule"), {{QStringLiteral("rule_id"), row.value(QStringLiteral("id")).toVariant()}});
        row.insert(QStringLiteral("decrypt_error"), failureKind(failure));
    }
    co_return row;
}

QCoro::Task<> PortForwardingNotifier::create(QJsonObject row)
{
    co_await _api.post(kForwardsPath, std::move(row));
    // Reached only when the POST succeeded; a failed one throws and leaves the shown rows alone.
    co_await fetch();
}

QCoro::Task<> PortForwardingNotifier::save(std::optional<qint64> id, QJsonObject row)
{
    if (id)
        co_await _api.put(kForwardsPath + QLatin1Char('/') + QString::number(*id), std::move(row));
    else
        co_await _api.post(kForwardsPath, std::move(row));
}

QCoro::Task<> PortForwardingNotifier::remove(qint64 id)
{
    co_await _api.del(kForwardsPath + QLatin1Char('/') + QString::number(id));
    co_await fetch();
}

void PortForwardingNotifier::clear()
{
    // Raised before the state is emptied, so a load still waiting cannot bring the old rows back.
    ++_generation;
    setState({});
}
