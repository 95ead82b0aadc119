#pragma once

#include "core/notifier.h"
#include "features/forwarding/machine.h"

#include <QJsonObject>
#include <QList>
#include <qcoro/qcorotask.h>

class ApiService;

// The devices of the account's private network ("/machines"). Failures are reported
// (area "machines") and passed on; the list keeps its last value.
class MachinesNotifier : public StateNotifier<QList<Machine>> {
    Q_OBJECT
public:
    static inline const QString kReportArea = QStringLiteral("machines");

    explicit MachinesNotifier(ApiService &api, QObject *parent = nullptr);

    // Rows that are not objects or have no id are reported one by one and skipped.
    QCoro::Task<> fetch();
    QCoro::Task<> remove(QString id);
    QCoro::Task<> rename(QString id, QString name);
    // A short-lived key to add a device: {"key", "expiresAt", "linuxCommand"}.
    QCoro::Task<QJsonObject> generateAuthKey();

    // Devices named exactly so, or holding the address, go online when the status is
    // "connected" and offline otherwise.
    void updateVpnStatus(const QString &hostname, const QString &status, const QString &ip);
    // Drops the device with the id and devices that hold the address; with neither given,
    // the device whose name matches (trimmed, any case) when no other device shares it.
    void removeVpnMachine(const QString &hostname, const QString &ip, const QString &machineId = {});
    void clear();

private:
    ApiService &_api;
    quint64 _generation = 0;
};
