/*
 * Derives an identifier for the installation and keeps it. getID answers from memory, then from
 * the preference store, and otherwise runs generate, which collects a machine id, a network
 * address and a disk id and hashes them together. A source that throws is reported and counts as
 * empty, so the others still take part. On Linux the sources are files and two programs, reached
 * through Sources so that another set can stand in for them.
 */
#include "cloud/network_device_id_service.h"

#include "core/failure_kind.h"
#include "core/async.h"
#include "core/errors.h"
#include "storage/preference_store.h"
#include "core/error_sink.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>

namespace {

const QString kPreferenceKey = QStringLiteral("trvx-private-device-id");
const QString kDeviceIdArea = QStringLiteral("device_id");
constexpr int kProgramTimeoutMs = 10000;

// Absent files are an empty source; a file that exists but cannot be read is a failure.
QString readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(FailureKind::LocalCouldNotRead, QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString(),
                       {path}, file.errorString());
    // The trim drops a closing newline, which would otherwise enter the hash and change the id.
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Built outside the coroutines: GCC cannot keep braced lists of literals in a frame.
QStringList rootDeviceArguments()
{
    return {QStringLiteral("-n"), QStringLiteral("-o"), QStringLiteral("SOURCE"), QStringLiteral("/")};
}

QStringList uuidArguments(const QString &device)
{
    return {QStringLiteral("-s"), QStringLiteral("UUID"), QStringLiteral("-o"), QStringLiteral("value"), device};
}

void reportSource(ErrorSink &errors, const std::exception &error, const QString &operation)
{
    errors.report(error, kDeviceIdArea, operation);
}

} // namespace

NetworkDeviceIdService::NetworkDeviceIdService(PreferenceStore &preferences, ErrorSink &errors, QObject *parent)
    : NetworkDeviceIdService(preferences, errors, Sources{}, parent)
{
}

NetworkDeviceIdService::NetworkDeviceIdService(PreferenceStore &preferences, ErrorSink &errors, Sources sources,
                                               QObject *parent)
    : QObject(parent), _preferences(preferences), _errors(errors), _sources(std::move(sources))
{
}

QCoro::Task<QString> NetworkDeviceIdService::getID()
{
    if (!_cached.isEmpty())
        co_return QString(_cached);
    // A missing value becomes an empty string here, so an absent id and an empty stored one both
    // lead to a new derivation.
    const QString stored = _preferences.value(kPreferenceKey).value_or(QVariant()).toString();
    if (!stored.isEmpty()) {
        _cached = stored;
        co_return QString(_cached);
    }
    // Taken before the wait, because the service may go while the programs run; afterwards the
    // guard tells whether the members may still be touched.
    const TaskScope::Guard guard = _tasks.guard();
    const QString generated = co_await generate(_sources, _errors);
    // The caller still gets the id, but it is neither stored nor cached.
    if (guard.cancelled())
        co_return generated;
    _preferences.setValue(kPreferenceKey, generated);
    _cached = generated;
    co_return QString(_cached);
}

QCoro::Task<> NetworkDeviceIdService::clear()
{
    // Both copies must go: with only the stored one removed, getID would still answer from memory.
    // The next getID derives the id again, and gets the same one if the sources have not changed.
    _cached.clear();
    _preferences.remove(kPreferenceKey);
    co_return;
}

QString NetworkDeviceIdService::hashSource(const QString &machineId, const QString &macAddress, const QString &diskId)
{
    // The separators stay when a part is empty: "ab", "cd" and no disk id give "ab:cd:", while
    // "ab", no address and "cd" give "ab::cd". Changing the order or the separator changes every
    // id derived from then on. The result is 64 hex digits.
    const QString source = machineId + QLatin1Char(':') + macAddress + QLatin1Char(':') + diskId;
    return QString::fromLatin1(QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool NetworkDeviceIdService::isVirtualInterface(const QString &name)
{
    static const QStringList prefixes = {"docker", "br-", "veth", "virbr", "vnet", "vmnet",
                                         "utun",   "awdl", "llw", "tap",   "tun"};
    static const QStringList parts = {"vethernet", "virtual", "loopback", "bluetooth"};
    // Names are compared in lower case, so "vEthernet 1" matches "vethernet". "lo" must match
    // whole: as a prefix it would also reject a name such as "lowpan0".
    const QString lower = name.toLower();
    if (lower == QLatin1String("lo"))
        return true;
    const auto startsLower = [&lower](const QString &prefix) { return lower.startsWith(prefix); };
    const auto containsLower = [&lower](const QString &part) { return lower.contains(part); };
    return std::any_of(prefixes.begin(), prefixes.end(), startsLower)
        || std::any_of(parts.begin(), parts.end(), containsLower);
}

QCoro::Task<QString> NetworkDeviceIdService::generate(Sources sources, ErrorSink &errors)
{
    QString machine;
    QString mac;
    // Each source has a try of its own, so a failure leaves only that part empty. diskId catches
    // its own failures in the same way.
    try {
        machine = machineId(sources);
    } catch (const std::exception &error) {
        reportSource(errors, error, QStringLiteral("networkDeviceId.machineId"));
    }
    try {
        mac = macAddress(sources);
    } catch (const std::exception &error) {
        reportSource(errors, error, QStringLiteral("networkDeviceId.macAddress"));
    }
    const QString disk = co_await diskId(sources, errors);
    co_return hashSource(machine, mac, disk);
}

QString NetworkDeviceIdService::machineId(const Sources &sources)
{
#ifdef Q_OS_LINUX
    return readTrimmed(sources.machineIdFile);
#else
    return {};
#endif
}

QString NetworkDeviceIdService::macAddress(const Sources &sources)
{
#ifdef Q_OS_LINUX
    const QDir dir(sources.netClassDir);
    if (!dir.exists())
        return {};
    QStringList names = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // The first usable address wins, so a fixed order lets the same interfaces yield the same
    // address on each derivation. With "wlan0", "eth0" and "docker0", "docker0" is skipped and
    // "eth0" is tried before "wlan0".
    std::sort(names.begin(), names.end()); // by character codes
    for (const QString &name : names) {
        if (isVirtualInterface(name))
            continue;
        // An interface without an address file reads as empty and is passed over. One whose file
        // cannot be read throws, which ends the search and leaves the network part empty.
        const QString address = readTrimmed(dir.filePath(name + QStringLiteral("/address")));
        if (!address.isEmpty() && address != QLatin1String("00:00:00:00:00:00"))
            return address;
    }
#endif
    return {};
}

QCoro::Task<QString> NetworkDeviceIdService::diskId(Sources sources, ErrorSink &errors)
{
#ifdef Q_OS_LINUX
    try {
        const CommandResult mount = co_await sources.run(QStringLiteral("findmnt"),
                                                          rootDeviceArguments());
        const QString device = mount.output.trimmed();
        // Without a device there is nothing to ask blkid about. A program that ran but exited with
        // an error gives an empty disk id without a report; only an exception is reported.
        if (mount.exitCode != 0 || device.isEmpty())
            co_return QString();
        const CommandResult uuid = co_await sources.run(QStringLiteral("blkid"),
                                                         uuidArguments(device));
        co_return uuid.exitCode == 0 ? uuid.output.trimmed() : QString();
    } catch (const std::exception &error) {
        reportSource(errors, error, QStringLiteral("networkDeviceId.diskId"));
    }
#endif
    co_return QString();
}

QCoro::Task<NetworkDeviceIdService::CommandResult> NetworkDeviceIdService::runProgram(QString program,
                                                                                        QStringList arguments)
{
    enum class Outcome { Finished, FailedToStart, TimedOut };
    // Lives in the coroutine's frame, so the reference captured below stays valid during the wait.
    // After a timeout, leaving the coroutine destroys it, which kills a program that is still
    // running.
    QProcess process;
    // Connected before the start, so a program that ends at once is not missed.
    FirstOutcome<Outcome>::Arm arm = [&process, program, arguments](QObject *context,
                                                                     FirstOutcome<Outcome>::Settle settle) {
        QObject::connect(&process, &QProcess::finished, context, [settle] { settle(Outcome::Finished); });
        // Other errors do not settle the wait: a crash, for one, also raises finished, and the
        // exit status check below turns it into a failure.
        QObject::connect(&process, &QProcess::errorOccurred, context, [settle](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                settle(Outcome::FailedToStart);
        });
        process.start(program, arguments);
    };
    FirstOutcome<Outcome> done(arm, kProgramTimeoutMs, Outcome::TimedOut);
    const Outcome outcome = co_await done;
    if (outcome == Outcome::FailedToStart)
        throw AppError(FailureKind::ProgramCouldNotRun, QStringLiteral("Cannot run ") + program + QStringLiteral(": ") + process.errorString(),
                       {program}, process.errorString());
    if (outcome == Outcome::TimedOut || process.exitStatus() != QProcess::NormalExit)
        throw AppError(FailureKind::ProgramDidNotFinish, program + QStringLiteral(" did not finish."), {program});
    // The exit code is handed on unjudged: a program that ran and ended with 2 is a result here,
    // and the caller decides what it means.
    co_return CommandResult{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}
