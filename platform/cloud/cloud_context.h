#pragma once

#include "accounts.h"
#include "cloud_database.h"
#include "cloud_http.h"
#include "cloud_options.h"
#include "email_codes.h"
#include "event_hub.h"
#include "injected_failures.h"
#include "one_time_tokens.h"
#include "password_pool.h"
#include "rate_limits.h"

#include <QHttpServer>
#include <functional>
#include <vector>

// What every endpoint family gets from the server.
struct CloudContext {
    QHttpServer &http;
    CloudDatabase &db;
    const CloudOptions &options;
    const ServerKey &key;
    Accounts &accounts;
    OneTimeTokens &tokens;
    EmailCodes &codes;
    EventHub &events;
    PasswordPool &passwords;
    RateLimits &limits;
    // "http://127.0.0.1:<port>", set once the server listens.
    QString origin;
    // Families that keep sealed records delete them here when an account resets its vault
    // (called inside the reset's transaction).
    std::vector<std::function<void(qint64 userId)>> vaultResetHandlers;
    // Set by the local admin; answered before any route.
    InjectedFailures injectedFailures;

    // The local stand-in of sending mail: the text goes to the log for people and tests.
    void mail(const QString &to, const QString &text) const;
};

// Route paths of the REST API all start with "/api".
inline QString apiPath(const char *path)
{
    return QStringLiteral("/api") + QLatin1String(path);
}
