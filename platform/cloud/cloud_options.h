#pragma once

#include "cloud_secrets.h"
#include "connection_guard.h"

#include <QString>
#include <sodium.h>

// Start-up settings of the local cloud (command-line flags in main.cpp).
struct CloudOptions {
    QString dataDir;
    // Argon2id limits for account passwords; libsodium's interactive limits keep tests fast.
    secrets::PasswordLimits passwordLimits{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
    // Guards "/api/local-admin/..."; generated per run when not given.
    QString localAdminSecret;
    QString googleDesktopClientId = QStringLiteral("tarvex-local-desktop");
    QString currentVersion = QStringLiteral(TARVEX_VERSION);
    QString minimumVersion = QStringLiteral("0.0.0");
    int wsPingIntervalSeconds = 25;
    // Seconds between a monitor agent's heartbeats (told to each agent in its answers); a
    // monitor goes stale after three missed beats and offline after six.
    int monitorIntervalSeconds = 30;
    ConnectionLimits connectionLimits;
};
