#pragma once

#include "core/task_scope.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class ErrorSink;
class PreferenceStore;

// The stable id of this installation: SHA-256 over "machine id:network address:disk
// id", made once and kept under "trvx-private-device-id".
class NetworkDeviceIdService : public QObject {
    Q_OBJECT
public:
    struct CommandResult {
        int exitCode = -1;
        QString output;
    };
    // Where the id's sources are read; tests point these at fakes.
    struct Sources {
        QString machineIdFile = QStringLiteral("/etc/machine-id");
        QString netClassDir = QStringLiteral("/sys/class/net");
        // Runs a program; throws when it cannot be started.
        std::function<QCoro::Task<CommandResult>(QString program, QStringList arguments)> run = runProgram;
    };

    // Sources that cannot be read are reported to errors, which outlives the service.
    NetworkDeviceIdService(PreferenceStore &preferences, ErrorSink &errors, QObject *parent = nullptr);
    NetworkDeviceIdService(PreferenceStore &preferences, ErrorSink &errors, Sources sources, QObject *parent = nullptr);

    QCoro::Task<QString> getID();
    QCoro::Task<> clear();

    static bool isVirtualInterface(const QString &name);
    static QString hashSource(const QString &machineId, const QString &macAddress, const QString &diskId);
    static QCoro::Task<CommandResult> runProgram(QString program, QStringList arguments);

private:
    // Free of the instance, so a derivation that outlives it touches nothing freed.
    static QCoro::Task<QString> generate(Sources sources, ErrorSink &errors);
    static QString machineId(const Sources &sources);
    static QString macAddress(const Sources &sources);
    static QCoro::Task<QString> diskId(Sources sources, ErrorSink &errors);

    PreferenceStore &_preferences;
    ErrorSink &_errors;
    Sources _sources;
    QString _cached;
    TaskScope _tasks;
};
