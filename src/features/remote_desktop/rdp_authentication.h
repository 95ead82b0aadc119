#pragma once

#include "features/remote_desktop/rdp_certificate_trust.h"
#include "features/remote_desktop/viewer_search.h"

#include <QMap>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class RdpCertificatePins;

// What an authentication-only FreeRDP run signs in with.
struct RdpAuthenticationRequest {
    QString host;
    int port = 3389;
    QString username;
    QString password;
    QString domain;
    QString security;
    bool ignoreCertificate = false;
    int timeoutMs = 8000;
};

// What a passing run proved.
struct RdpAuthenticationOutcome {
    // False when the server does not use NLA: it takes any password until a session signs
    // in, so nothing before the session can check it.
    bool credentialsChecked = true;
    // The grouped SHA-256 ("AA:BB:...") of the certificate our own probe read; empty when
    // none was read.
    QString certificate;
};

namespace rdp_authentication {
// The lines a FreeRDP 3 program reads from standard input ("+auth-only", ... "/log-level:ERROR").
QStringList argumentLines(const RdpAuthenticationRequest &request);
// xfreerdp 2's argv: the same without the password, which "/from-stdin:force" reads, and
// with the certificate argument of our own trust decision.
QStringList version2Arguments(const RdpAuthenticationRequest &request, const QString &certificate);
// Exit 0; or, for the stdin-argument programs, output naming both "authentication only"
// and "errbase_success".
bool resultPassed(int exitCode, const QString &standardOutput, const QString &standardError);
// The viewer environment plus SDL's dummy video and audio drivers (no window, no sound
// device); nothing outside a "/bin/".
QMap<QString, QString> environment(const QString &programPath);
// The FreeRDP 3 program of the authentication run: the app's own, then /usr/bin.
QStringList candidates(const ViewerSearchPlaces &places);

// Signs in with FreeRDP and completes when the server accepted; fails (StateError) with
// FreeRDP's last error line, "The RDP server rejected these credentials." or
// "RDP authentication timed out.". On FreeRDP 2 a server that negotiates no NLA is not
// signed in to: FreeRDP's "+auth-only" cannot check a password there (it passes any); the
// outcome says the credentials were not checked.
QCoro::Task<RdpAuthenticationOutcome> authenticate(RdpAuthenticationRequest request, ViewerSearchPlaces places, RdpCertificatePins &pins,
                           RdpCertificateAsk ask);
} // namespace rdp_authentication
