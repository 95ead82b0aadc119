#pragma once

#include "features/remote_desktop/remote_desktop_test_result.h"

#include <qcoro/qcorotask.h>

// The "VNC service" check: the opening of RFB (version, security type, authentication,
// security result) spoken over one TCP connection, closed before any client
// initialisation. Supports None (1), VNC Authentication (2) and Apple's Diffie-Hellman
// sign-in (30). Never fails: every failure is a check that is not ok.
namespace vnc_handshake_check {
QCoro::Task<RemoteDesktopTestCheck> run(QString host, int port, QString password, QString security, QString username,
                                        int timeoutMs);
} // namespace vnc_handshake_check
