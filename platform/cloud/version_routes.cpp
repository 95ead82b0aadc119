#include "cloud_context.h"
#include "cloud_routes.h"

// GET "/public/version": the newest and the oldest accepted app version (public).
void registerVersionRoutes(CloudContext &context)
{
    context.http.route(apiPath("/public/version"), QHttpServerRequest::Method::Get, [&context] {
        return jsonReply({{QStringLiteral("current"), context.options.currentVersion},
                          {QStringLiteral("minimum"), context.options.minimumVersion}});
    });
}
