#pragma once

#include "features/remote_desktop/rdp_certificate_trust.h"
#include "features/remote_desktop/viewer_arguments.h"
#include "features/remote_desktop/viewer_search.h"
#include "features/remote_desktop/remote_desktop_host.h"
#include "vault/vault_access.h"

#include <QList>
#include <QObject>
#include <QProcess>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class RdpCertificatePins;
class SentryReporter;

struct RemoteDesktopClientAvailability {
    bool available = false;
    bool supported = true;
    QString clientName;
    QString message;
    std::optional<QString> installCommand;
    std::optional<QUrl> installUri;
};

// Finds the local viewer of a host's protocol (FreeRDP, TigerVNC's vncviewer), opens the
// host's sealed sign-in and starts the viewer through the app's client-launcher mode.
// Secrets never stand on a command line or in a launcher's environment: FreeRDP reads
// them from standard input, vncviewer from a 0600 password file (or, for a user name, the
// environment it documents). Ends every viewer it started on sign-out and at quit.
class RemoteDesktopCompanionService : public QObject {
    Q_OBJECT
public:
    using AskTrust = RdpCertificateAsk;

    struct Settings {
        QUrl freeRdpReleases;
        QUrl tigerVncReleases;
        // The app's executable, which runs the launcher mode.
        QString launcher;
        ViewerSearchPlaces places;
        // How long a viewer that fails at once is waited for, to show its error.
        int earlyExitMs = 2000;
    };

    RemoteDesktopCompanionService(VaultAccess vault, RdpCertificatePins &pins, SentryReporter &reporter,
                                  Settings settings, QObject *parent = nullptr);
    ~RemoteDesktopCompanionService() override;

    QCoro::Task<RemoteDesktopClientAvailability> checkNativeClient(RemoteDesktopHost host);
    QCoro::Task<> launchNativeRemoteDesktop(RemoteDesktopHost host, AskTrust askTrust);
    QCoro::Task<> terminateAllClients();

    // The FreeRDP program a launch would use; none when none is installed.
    QCoro::Task<std::optional<FreeRdpProgram>> findFreeRdp();
    QList<QProcess *> runningViewers() const { return _viewers; }

private:
    QCoro::Task<ViewerCredentials> openCredentials(const RemoteDesktopHost &host);
    QCoro::Task<> launchFreeRdp(RemoteDesktopHost host, AskTrust askTrust);
    QCoro::Task<> launchVnc(RemoteDesktopHost host);
    QProcess *startManagedClient(const QString &program, const QStringList &arguments,
                                 const QMap<QString, QString> &environment, const QString &name);
    QCoro::Task<> watchEarlyExit(QProcess *process);
    QString newToken() const;

    VaultAccess _vault;
    RdpCertificatePins &_pins;
    SentryReporter &_reporter;
    Settings _settings;
    QList<QProcess *> _viewers;
};
