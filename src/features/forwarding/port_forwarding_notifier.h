#pragma once

#include "core/notifier.h"
#include "vault/vault_access.h"

#include <QJsonObject>
#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;

// The account's port forwarding rules ("/port-forwarding") as opened rows: the sealed
// target's "remote_host", "remote_port" and "bind_address" copied in, or "decrypt_error"
// ("vault_locked", "missing_target" for a row without the sealed triple, or the kind of
// failure). Rows keep the cloud's order; of overlapping loads the one started last wins.
class PortForwardingNotifier : public StateNotifier<QList<QJsonObject>> {
    Q_OBJECT
public:
    PortForwardingNotifier(ApiService &api, VaultAccess vault, QObject *parent = nullptr);

    QCoro::Task<> fetch();
    QCoro::Task<> create(QJsonObject row);
    // POST of a new row (no id) or PUT of a changed one, without the reload (whoever
    // opened the rule dialog reloads when it closes).
    QCoro::Task<> save(std::optional<qint64> id, QJsonObject row);
    QCoro::Task<> remove(qint64 id);
    void clear();

private:
    QCoro::Task<QJsonObject> withDecryptedFields(QJsonObject row);

    ApiService &_api;
    VaultAccess _vault;
    quint64 _generation = 0;
    quint64 _loadsStarted = 0;
    quint64 _loadShown = 0;
};
