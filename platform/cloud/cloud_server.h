#pragma once

#include "cloud_options.h"

#include <QHttpServer>
#include <QObject>
#include <QString>
#include <memory>

struct CloudContext;
class CloudDatabase;
class ServerKey;
class Accounts;
class OneTimeTokens;
class EmailCodes;
class EventHub;
class PasswordPool;
class RateLimits;

// The local cloud: REST routes under "/api" and the event WebSocket, both on one
// port of 127.0.0.1, storing into "cloud.sqlite" in the data folder.
class CloudServer : public QObject {
    Q_OBJECT
public:
    // Throws std::runtime_error when the data folder cannot be used.
    explicit CloudServer(CloudOptions options, QObject *parent = nullptr);
    ~CloudServer() override;

    // Returns the port listened on (0 on failure); port 0 picks a free one.
    quint16 listen(quint16 port);

private:
    CloudOptions _options;
    QHttpServer _http;
    std::unique_ptr<CloudDatabase> _db;
    std::unique_ptr<ServerKey> _key;
    std::unique_ptr<Accounts> _accounts;
    std::unique_ptr<OneTimeTokens> _tokens;
    std::unique_ptr<EmailCodes> _codes;
    std::unique_ptr<EventHub> _events;
    std::unique_ptr<PasswordPool> _passwords;
    std::unique_ptr<RateLimits> _limits;
    std::unique_ptr<CloudContext> _context;
};
