/*
 * Registers the HTTP routes for host monitors and turns records into JSON. A signed-in user starts
 * a monitor and receives a token; heartbeats carrying that token update the record in
 * MonitorBeats, and the result is pushed to the owner. Status changes found by the sweep reach the
 * owner through a signal instead. The handlers share one MonitorBeats and one MonitorAgentFiles,
 * created once during registration.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "inventory.h"
#include "monitor_agent_files.h"
#include "monitor_beats.h"
#include "record_routes.h"

#include <cmath>
#include <memory>

namespace {

// The limit is inclusive: a body of exactly 65536 bytes is still accepted.
constexpr qsizetype kMaxHeartbeatBytes = 64 * 1024;

// Without a host record the "host" object is left out, while "host_id" still names the host. A
// monitor that has not reported yet has null for its last heartbeat and metrics, so clients can
// tell "no report" from an empty one.
QJsonObject monitorJson(const MonitorRecord &monitor, const std::optional<QJsonObject> &host)
{
    QJsonObject json{{QStringLiteral("id"), monitor.id},
                     {QStringLiteral("host_id"), monitor.hostId},
                     {QStringLiteral("status"), monitor.status},
                     {QStringLiteral("last_heartbeat_at"),
                      monitor.lastBeatMs ? QJsonValue(MonitorBeats::isoTime(monitor.lastBeatMs)) : QJsonValue()},
                     {QStringLiteral("last_metrics"), monitor.lastMetrics ? QJsonValue(*monitor.lastMetrics) : QJsonValue()},
                     {QStringLiteral("agent_version"), monitor.agentVersion},
                     {QStringLiteral("started_by_user_id"), monitor.startedByUserId},
                     {QStringLiteral("created_at"), monitor.createdAt}};
    if (host) {
        // Only a string is passed on; a missing value or one of another type becomes null, so the
        // key is present either way.
        const QJsonValue network = host->value(QStringLiteral("network"));
        json.insert(QStringLiteral("host"),
                    QJsonObject{{QStringLiteral("id"), monitor.hostId},
                                {QStringLiteral("label"), host->value(QStringLiteral("label"))},
                                {QStringLiteral("hostname"), host->value(QStringLiteral("hostname"))},
                                {QStringLiteral("network"), network.isString() ? network : QJsonValue()}});
    }
    return json;
}

// A point does not store its host or monitor, so both ids come from the record that owns it.
QJsonObject pointJson(const MonitorRecord &monitor, const MonitorPoint &point)
{
    return {{QStringLiteral("id"), point.id},
            {QStringLiteral("monitor_id"), monitor.id},
            {QStringLiteral("host_id"), monitor.hostId},
            {QStringLiteral("status"), point.status},
            {QStringLiteral("metrics"), point.metrics},
            {QStringLiteral("received_at"), MonitorBeats::isoTime(point.receivedMs)}};
}

// toObject gives an empty object for any other type, so reading the field before the isObject test
// does no harm. The number 12.5 passes, the string "12.5" does not.
bool isUsage(const QJsonValue &entry)
{
    const QJsonValue usage = entry.toObject().value(QStringLiteral("usage_percent"));
    return entry.isObject() && usage.isDouble() && std::isfinite(usage.toDouble());
}

// "cpu", "ram" and "disk", each {"usage_percent": number}; "disk" also as a list of such
// objects (one per disk). Anything else in "metrics" is dropped; a metric of another
// shape refuses the beat.
QJsonObject heartbeatMetrics(const QJsonObject &body)
{
    const QJsonValue given = body.value(QStringLiteral("metrics"));
    // A beat without "metrics" is accepted and yields an empty object, but an explicit null is
    // refused because it is neither undefined nor an object.
    if (!given.isUndefined() && !given.isObject())
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"metrics\" must be an object."));
    QJsonObject metrics;
    for (const QString &key : {QStringLiteral("cpu"), QStringLiteral("ram"), QStringLiteral("disk")}) {
        const QJsonValue entry = given.toObject().value(key);
        // Each metric is optional. With cpu and gpu given, only cpu is kept, as gpu is not in the
        // list of keys.
        if (entry.isUndefined())
            continue;
        bool valid = isUsage(entry);
        if (key == QLatin1String("disk") && entry.isArray()) {
            const QJsonArray disks = entry.toArray();
            // all_of is true for an empty list, so emptiness needs its own test. One bad disk
            // refuses the whole beat.
            valid = !disks.isEmpty() && std::all_of(disks.begin(), disks.end(), [](const QJsonValue &d) { return isUsage(d); });
        }
        if (!valid)
            throw HttpError(HttpStatus::BadRequest,
                            QStringLiteral("Metric \"%1\" needs a numeric \"usage_percent\".").arg(key));
        // The entry is kept as it came, including fields beside "usage_percent".
        metrics.insert(key, entry);
    }
    return metrics;
}

// The scheme is matched with its exact case and one space: "Bearer abc " gives "abc", while
// "bearer abc" gives an empty string, as does a missing header.
QString bearerToken(const QHttpServerRequest &request)
{
    const QByteArray header = headerValue(request, QByteArrayLiteral("Authorization"));
    const QByteArray prefix = QByteArrayLiteral("Bearer ");
    return header.startsWith(prefix) ? QString::fromUtf8(header.mid(prefix.size())).trimmed() : QString();
}

} // namespace

// "/monitor/...": monitors of the account's hosts and their agents' heartbeats, and the
// file store's stand-in that serves the agent's install scripts. Starting a monitor issues
// the install token its agent reports with (kept only as a keyed digest, revoked by
// stopping); the API gives the scripts' checksums, so a host runs only what matches.
void registerMonitorRoutes(CloudContext &context)
{
    using Method = QHttpServerRequest::Method;
    // The HTTP server owns this object through the QObject parent, so handlers may hold the plain
    // pointer. The files object has no such parent and lives as long as the handlers that share
    // it.
    auto *beats = new MonitorBeats(context, &context.http);
    auto files = std::make_shared<MonitorAgentFiles>();
    const RecordTable hosts(context.db, inventory::kHosts);

    // Only sweep emits this signal. A beat that brings a monitor back online does not, which is
    // why the heartbeat route pushes its own event.
    QObject::connect(beats, &MonitorBeats::statusChanged, beats, [&context, hosts](const MonitorRecord &monitor) {
        context.events.pushToUser(monitor.userId,
                                  {{QStringLiteral("type"), QStringLiteral("monitor-status")},
                                   {QStringLiteral("monitor"), monitorJson(monitor, hosts.get(monitor.userId, monitor.hostId))}});
    });

    context.http.route(QStringLiteral("/storage/v1/object/public/tarvex-apps/monitor/<arg>"), Method::Get,
                       [files](const QString &name, const QHttpServerRequest &) {
        // An unknown name yields a null array, which becomes the 404 below.
        const QByteArray bytes = files->served(name);
        if (bytes.isNull())
            return errorReply(HttpStatus::NotFound, QStringLiteral("Not found."));
        return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"), bytes);
    });

    context.http.route(apiPath("/monitor/agent"), Method::Get, [&context, files](const QHttpServerRequest &request) {
        return respond([&] {
            context.accounts.requireSession(request);
            // These checksums were computed at construction, so they do not follow bytes replaced
            // through the local admin route.
            return jsonReply({{QStringLiteral("version"), QLatin1String(MonitorAgentFiles::kVersion)},
                              {QStringLiteral("sh_sha256"), files->shSha256()},
                              {QStringLiteral("ps1_sha256"), files->ps1Sha256()}});
        });
    });

    // What a compromised file store would do: serve other bytes than the API vouches for.
    context.http.route(apiPath("/local-admin/monitor-agent"), Method::Post, [&context, files](const QHttpServerRequest &request) {
        return respond([&] {
            requireLocalAdmin(context, request);
            const QJsonObject body = jsonBody(request);
            // The replacement is held in memory only, so a restart brings the built scripts back.
            // An unknown name changes nothing and still gets the normal reply.
            files->replaceServed(requiredText(body, QStringLiteral("name")), requiredText(body, QStringLiteral("content")).toUtf8());
            return jsonReply({});
        });
    });

    context.http.route(apiPath("/monitor/agent/heartbeat"), Method::Post,
                       [&context, beats, hosts](const QHttpServerRequest &request) {
        return respond([&] {
            // Size is checked before the token is digested or the JSON parsed, so an oversized
            // body costs neither.
            if (request.body().size() > kMaxHeartbeatBytes)
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("The heartbeat is larger than 64 KiB."));
            const QString token = bearerToken(request);
            const QString digest = token.isEmpty() ? QString() : context.key.digest(token);
            // The token is checked before the body is read as JSON, so an unknown agent gets 401
            // whatever it sent.
            if (!beats->knowsToken(digest))
                throw HttpError(HttpStatus::Unauthorized, QStringLiteral("Unknown monitor token."));
            const QJsonObject body = jsonBody(request);
            // Metrics are validated while the arguments are evaluated, so a refused beat leaves
            // the record untouched. The pointer needs no null test because knowsToken has just
            // found this digest. A missing "agent_version" is stored as an empty string.
            const MonitorRecord *monitor = beats->beat(digest, heartbeatMetrics(body),
                                                       body.value(QStringLiteral("agent_version")).toString(),
                                                       QDateTime::currentMSecsSinceEpoch());
            // Sent for every accepted beat, not only when the status changes, so clients also
            // receive fresh metrics.
            context.events.pushToUser(monitor->userId,
                                      {{QStringLiteral("type"), QStringLiteral("monitor-status")},
                                       {QStringLiteral("monitor"), monitorJson(*monitor, hosts.get(monitor->userId, monitor->hostId))}});
            // The agent is told the same interval that sweep uses to judge its silence.
            return jsonReply({{QStringLiteral("ok"), true},
                              {QStringLiteral("interval_seconds"), context.options.monitorIntervalSeconds}});
        });
    });

    context.http.route(apiPath("/monitor/capability"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            context.accounts.requireSession(request);
            // Both answers are fixed; the route only requires a session.
            return jsonReply({{QStringLiteral("monitoring_enabled"), true}, {QStringLiteral("can_manage_settings"), true}});
        });
    });

    context.http.route(apiPath("/monitor/hosts"), Method::Get, [&context, beats, hosts](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            QJsonArray list;
            // Hosts are looked up at each request, so a renamed host shows its current label, and
            // a monitor whose host record is gone is listed without "host".
            for (const MonitorRecord *monitor : beats->list(session.userId))
                list.append(monitorJson(*monitor, hosts.get(session.userId, monitor->hostId)));
            return jsonListReply(list);
        });
    });

    // The path argument is a host id here, whereas the stop and history routes below take a
    // monitor id in the same place.
    context.http.route(apiPath("/monitor/hosts/<arg>/start"), Method::Post,
                       [&context, beats, hosts](qint64 hostId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            // The lookup is limited to the session's user, so a host of another account is
            // reported as not found.
            const auto host = hosts.get(session.userId, hostId);
            if (!host)
                throw HttpError(HttpStatus::NotFound, QStringLiteral("Host not found."));
            // Checked before a token is made, so a repeated start gets a clear 409 and the running
            // agent's token stays valid.
            if (beats->monitorsHost(session.userId, hostId))
                throw HttpError(HttpStatus::Conflict, QStringLiteral("This host is already monitored."));
            const QString token = secrets::randomToken();
            // Only the digest is stored. The plain token leaves the server in this one reply, so
            // if it is lost the monitor has to be stopped and started again to get a new one.
            const MonitorRecord &monitor = beats->add(session.userId, hostId, context.key.digest(token));
            pushDataChanged(context, session, QStringLiteral("monitor"));
            return jsonReply({{QStringLiteral("monitor"), monitorJson(monitor, host)}, {QStringLiteral("monitor_token"), token}});
        });
    });

    context.http.route(apiPath("/monitor/hosts/<arg>/stop"), Method::Post,
                       [&context, beats](qint64 monitorId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const MonitorRecord *monitor = beats->find(session.userId, monitorId);
            if (!monitor)
                throw HttpError(HttpStatus::NotFound, QStringLiteral("Monitor not found."));
            // Copied out because remove erases the record and leaves the pointer dangling; the
            // event and the reply still need the host id.
            const qint64 hostId = monitor->hostId;
            // From here on the token's digest is unknown, so the agent's next heartbeat is
            // answered with 401.
            beats->remove(monitorId);
            context.events.pushToOthers(session.userId, session.digest,
                                        {{QStringLiteral("type"), QStringLiteral("monitor-deleted")},
                                         {QStringLiteral("monitor_id"), monitorId},
                                         {QStringLiteral("host_id"), hostId}});
            return jsonReply({{QStringLiteral("monitor_id"), monitorId}, {QStringLiteral("host_id"), hostId}});
        });
    });

    context.http.route(apiPath("/monitor/hosts/<arg>/history"), Method::Get,
                       [&context, beats](qint64 monitorId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const MonitorRecord *monitor = beats->find(session.userId, monitorId);
            if (!monitor)
                throw HttpError(HttpStatus::NotFound, QStringLiteral("Monitor not found."));
            // Expired points stay in memory until the next trim, up to about a minute, so the
            // 24-hour limit is applied again while reading.
            const qint64 since = QDateTime::currentMSecsSinceEpoch() - MonitorBeats::kHistoryMs;
            QJsonArray list;
            // The list runs from oldest to newest, the order in which the points were added.
            for (const MonitorPoint &point : monitor->history) {
                if (point.receivedMs >= since)
                    list.append(pointJson(*monitor, point));
            }
            return jsonListReply(list);
        });
    });
}
