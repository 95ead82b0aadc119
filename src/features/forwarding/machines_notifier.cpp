/*
 * Keeps the device list in step with the server and patches it in between. A fetch replaces the
 * whole list, while removing and renaming change the server first and then fetch again. The two
 * VPN methods send no request: they edit a copy of the current list and set it as the new state. A
 * generation count, raised on clearing, ties each fetch to the list it was started for.
 */
#include "features/forwarding/machines_notifier.h"

#include "core/errors.h"
#include "cloud/api_service.h"
#include "core/error_sink.h"

#include <QJsonArray>

namespace {

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

// Reports the failure with its operation and passes it on.
template <typename T>
QCoro::Task<T> reported(QCoro::Task<T> task, QString operation, QVariantMap context = {})
{
    try {
        // Awaited here and not just handed back, so that a failure of the task is thrown inside
        // this try.
        co_return co_await std::move(task);
    } catch (const std::exception &failure) {
        reportFailure(failure, MachinesNotifier::kReportArea, operation, context);
        throw;
    }
}

} // namespace

MachinesNotifier::MachinesNotifier(ApiService &api, QObject *parent)
    : StateNotifier<QList<Machine>>({}, parent), _api(api)
{
}

QCoro::Task<> MachinesNotifier::fetch()
{
    // Taken before the wait. If clear() runs meanwhile, the count goes from, say, 4 to 5 and the
    // reply to this fetch is dropped at the end.
    const quint64 generation = _generation;
    QJsonArray reply;
    try {
        reply = co_await _api.getList(QStringLiteral("/machines"));
    } catch (const std::exception &failure) {
        reportFailure(failure, MachinesNotifier::kReportArea, QStringLiteral("machines.fetch"));
        throw;
    }
    QList<Machine> machines;
    for (const QJsonValue &row : reply) {
        if (!row.isObject()) {
            // One bad row costs only itself: it is reported with its JSON type and the loop goes
            // on.
            reportFailure(StateError(QStringLiteral("Machine row is not an object")), MachinesNotifier::kReportArea,
                                          QStringLiteral("machines.parseRow"), {{QStringLiteral("row_type"), typeName(row)}});
            continue;
        }
        const Machine machine = Machine::fromJson(row.toObject());
        // Removing, renaming and the panel's keys all go by the id, so a row without one cannot be
        // used.
        if (machine.id.isEmpty()) {
            reportFailure(StateError(QStringLiteral("Machine row is missing id")), MachinesNotifier::kReportArea,
                                          QStringLiteral("machines.parseRow"), {{QStringLiteral("machine_name"), machine.name},
                                           {QStringLiteral("machine_ip_count"), machine.ipAddresses.size()}});
            continue;
        }
        machines.append(machine);
    }
    // The rows are collected in full first, so listeners never see a half-read list.
    if (generation == _generation)
        setState(std::move(machines));
}

QCoro::Task<> MachinesNotifier::remove(QString id)
{
    const QVariantMap context{{QStringLiteral("machine_id"), id}};
    // A failed delete throws here, so the fetch below is skipped and the list stays as it was.
    co_await reported(_api.del(QStringLiteral("/machines/") + id), QStringLiteral("machines.delete"), context);
    co_await fetch();
}

QCoro::Task<> MachinesNotifier::rename(QString id, QString name)
{
    const QJsonObject body{{QStringLiteral("name"), name}};
    const QVariantMap context{{QStringLiteral("machine_id"), id}};
    co_await reported(_api.put(QStringLiteral("/machines/%1/rename").arg(id), body), QStringLiteral("machines.rename"),
                      context);
    co_await fetch();
}

QCoro::Task<QJsonObject> MachinesNotifier::generateAuthKey()
{
    const QJsonObject reply =
        co_await reported(_api.post(QStringLiteral("/machines/auth-key")), QStringLiteral("machines.generateAuthKey"));
    co_return reply;
}

void MachinesNotifier::updateVpnStatus(const QString &hostname, const QString &status, const QString &ip)
{
    // Changes go to a copy and are set once, so several matching devices cause one update.
    QList<Machine> next = state();
    for (Machine &machine : next) {
        if (machine.name == hostname || machine.ipAddresses.contains(ip))
            machine.online = status == QLatin1String("connected");
    }
    setState(std::move(next));
}

void MachinesNotifier::removeVpnMachine(const QString &hostname, const QString &ip, const QString &machineId)
{
    const QString name = hostname.trimmed().toLower();
    const QString address = ip.trimmed();
    const QString id = machineId.trimmed();
    // With nothing to go by, the list stays as it is and no new state is set.
    if (name.isEmpty() && address.isEmpty() && id.isEmpty())
        return;
    QList<Machine> next = state();
    // An id or an address decides alone; the name is then ignored, even if neither of them
    // matches.
    if (!id.isEmpty() || !address.isEmpty()) {
        next.removeIf([&](const Machine &machine) {
            return (!id.isEmpty() && machine.id == id) || (!address.isEmpty() && machine.ipAddresses.contains(address));
        });
    } else {
        // A name two devices share says nothing about which one left.
        const auto named = [&](const Machine &machine) { return machine.name.toLower() == name; };
        // A count of zero also ends here, without setting a new state.
        if (std::count_if(next.begin(), next.end(), named) != 1)
            return;
        next.removeIf(named);
    }
    setState(std::move(next));
}

void MachinesNotifier::clear()
{
    // Raised before the state is set, so a fetch that a listener starts in answer to the change
    // already belongs to the new generation.
    ++_generation;
    setState({});
}
