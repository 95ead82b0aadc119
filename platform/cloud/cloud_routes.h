/*
 * Declares the functions that attach the cloud's REST and WebSocket endpoints to one shared
 * CloudContext. The CloudServer constructor calls each register function once, after the objects
 * behind the context exist. A new endpoint family therefore needs a declaration here and a call
 * there; without the call, its paths fall through to the JSON 404 of the missing handler.
 */
#pragma once

#include <QHttpServerRequest>

// A forward declaration is enough because the functions below take the context by reference.
// Handlers may keep that reference, as registerCompanyRoutes does, so the context must exist for
// as long as requests are served.
struct CloudContext;

// Throws HttpError 403 unless the request carries the per-run local-admin secret.
void requireLocalAdmin(CloudContext &context, const QHttpServerRequest &request);

// One registration per endpoint family; each family lives in its own source file.
void registerAuthRoutes(CloudContext &context);
void registerTwoFactorRoutes(CloudContext &context);
void registerPasswordResetRoutes(CloudContext &context);
void registerVaultRoutes(CloudContext &context);
void registerGoogleRoutes(CloudContext &context);
void registerSsoRoutes(CloudContext &context);
void registerWebPortalRoutes(CloudContext &context);
void registerWebSocketRoutes(CloudContext &context);
void registerProviderRoutes(CloudContext &context);
void registerSettingsRoutes(CloudContext &context);
void registerLogRoutes(CloudContext &context);
void registerVersionRoutes(CloudContext &context);
void registerLocalAdminRoutes(CloudContext &context);
void registerHostRoutes(CloudContext &context);
void registerKeyRoutes(CloudContext &context);
void registerSnippetRoutes(CloudContext &context);
void registerSessionRoutes(CloudContext &context);
void registerWorkspaceRoutes(CloudContext &context);
void registerPortForwardingRoutes(CloudContext &context);
void registerMachineRoutes(CloudContext &context);
void registerRemoteDesktopRoutes(CloudContext &context);
void registerMonitorRoutes(CloudContext &context);
void registerDatabaseRoutes(CloudContext &context);
void registerCompanyRoutes(CloudContext &context);
void registerProjectRoutes(CloudContext &context);
void registerProjectGrantRoutes(CloudContext &context);
void registerHostAccessRoutes(CloudContext &context);
void registerAiRoutes(CloudContext &context);
