/*
 * Builds the local cloud and puts it on a loopback port. The constructor prepares the data folder,
 * creates the services in dependency order, gathers them in one CloudContext and registers the
 * routes on it. listen() then binds a guarded socket to the HTTP server and fills in the origin,
 * which is known only once the port is.
 */
#include "cloud_server.h"

#include "cloud_context.h"
#include "cloud_routes.h"
#include "connection_guard.h"
#include "data_folder.h"

#include <QDir>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTextStream>

void CloudContext::mail(const QString &to, const QString &text) const
{
    // Mail is printed to standard output, not sent; Qt::endl flushes, so a process reading the
    // output sees the message at once.
    QTextStream(stdout) << "email to " << to << ": " << text << Qt::endl;
}

CloudServer::CloudServer(CloudOptions options, QObject *parent)
    : QObject(parent), _options(std::move(options))
{
    dataFolder::prepare(_options.dataDir);
    // SQLite gives its WAL and shared-memory files the mode of the database file.
    const QString database = QDir(_options.dataDir).filePath(QStringLiteral("cloud.sqlite"));
    // The file must exist with its private mode before CloudDatabase opens it, or SQLite would
    // create it with default permissions.
    dataFolder::createPrivateFile(database);
    _db = std::make_unique<CloudDatabase>(database);
    _key = std::make_unique<ServerKey>(_options.dataDir);
    _accounts = std::make_unique<Accounts>(*_db, *_key);
    _tokens = std::make_unique<OneTimeTokens>(*_db, *_key);
    _codes = std::make_unique<EmailCodes>(*_db, *_key);
    _events = std::make_unique<EventHub>(*_accounts, *_tokens);
    _passwords = std::make_unique<PasswordPool>(_options.passwordLimits);
    _limits = std::make_unique<RateLimits>(*_db);
    // EventHub needs Accounts in its constructor, so the link back from Accounts is added
    // afterwards as a callback.
    _accounts->onSessionClosed = [events = _events.get()](const QString &digest) { events->closeSession(digest); };
    // The values are positional and must follow the member order of CloudContext.
    _context.reset(new CloudContext{_http, *_db, _options, *_key, *_accounts, *_tokens, *_codes, *_events,
                                   *_passwords, *_limits, {}, {}, {}});

    // QHttpServer tries rules in the order they were added, so a rule added here comes before the
    // routes below.
    registerInjectedFailureRule(*_context);
    registerAuthRoutes(*_context);
    registerTwoFactorRoutes(*_context);
    registerPasswordResetRoutes(*_context);
    registerVaultRoutes(*_context);
    registerGoogleRoutes(*_context);
    registerSsoRoutes(*_context);
    registerWebPortalRoutes(*_context);
    registerWebSocketRoutes(*_context);
    registerProviderRoutes(*_context);
    registerSettingsRoutes(*_context);
    registerLogRoutes(*_context);
    registerVersionRoutes(*_context);
    registerLocalAdminRoutes(*_context);
    registerSessionRoutes(*_context);
    registerKeyRoutes(*_context);
    registerHostRoutes(*_context);
    registerSnippetRoutes(*_context);
    registerWorkspaceRoutes(*_context);
    registerPortForwardingRoutes(*_context);
    registerMachineRoutes(*_context);
    registerRemoteDesktopRoutes(*_context);
    registerMonitorRoutes(*_context);
    registerDatabaseRoutes(*_context);
    registerCompanyRoutes(*_context);
    registerProjectRoutes(*_context);
    registerProjectGrantRoutes(*_context);
    registerHostAccessRoutes(*_context);
    registerAiRoutes(*_context);

    _http.setMissingHandler([](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        responder.write(QJsonDocument(QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found.")}}),
                        QHttpServerResponder::StatusCode::NotFound);
    });
}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs their full definitions.
CloudServer::~CloudServer() = default;

quint16 CloudServer::listen(quint16 port)
{
    auto *server = new GuardedTcpServer(_options.connectionLimits, &_http);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        // The server is already a child of _http; deleting it here keeps failed attempts from
        // piling up until shutdown.
        delete server;
        return 0;
    }
    _http.bind(server);
    _context->origin = QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort());
    return server->serverPort();
}
