/*
 * Builds the callbacks that carry a profile's workspace events into the profile store and, for
 * some profiles, to the server. The three list callbacks share changeProfile, which hands the
 * store a function that swaps one list. The audit callback goes through postAudit, which masks the
 * event and posts it as JSON. The callbacks keep plain pointers to the store and the API client,
 * so both must outlive them.
 */
#include "features/database_services/workspace/database_workspace_events.h"

#include "cloud/api_service.h"
#include "features/database_services/profiles/database_profiles_notifier.h"

namespace {

// Free coroutines take their arguments into their frames, so nothing depends on the
// lifetime of the callback that started them.
QCoro::Task<> changeProfile(DatabaseProfilesNotifier *profiles, QString id,
                            std::function<DatabaseProfile(DatabaseProfile)> change)
{
    // The change is passed as a function and not as a finished profile, so the fields it does not
    // touch keep the values of the profile mutate gives it.
    co_await profiles->mutate(id, change);
}

QCoro::Task<> postAudit(ApiService *api, QString path, DatabaseEngine engine, DatabaseWorkspaceAuditEvent line)
{
    // Masking comes before the body is built, and the body reads only the masked event; line has
    // been moved from by then.
    const DatabaseWorkspaceAuditEvent event = database_workspace_protocol::maskedAuditEvent(engine, std::move(line));
    // A missing statement is sent as an explicit null, so the sql key is always in the body.
    const QJsonValue sql = event.sql ? QJsonValue(*event.sql) : QJsonValue(QJsonValue::Null);
    const QJsonObject body{{QStringLiteral("operation"), event.operation},
                           {QStringLiteral("status"), event.status},
                           {QStringLiteral("sql"), sql},
                           {QStringLiteral("metadata"), event.metadata}};
    co_await api->post(path, body);
}

} // namespace

DatabaseWorkspaceCallbacks databaseWorkspaceCallbacks(DatabaseProfilesNotifier &profiles, ApiService &api,
                                                      const DatabaseProfile &profile)
{
    // Copied, because the callbacks run after this call, when the referenced profile may be gone.
    const QString id = profile.id;
    DatabaseProfilesNotifier *store = &profiles;
    DatabaseWorkspaceCallbacks callbacks;
    callbacks.exportSchedulesChanged = [store, id](QList<DatabaseExportSchedule> schedules) {
        return changeProfile(store, id, [schedules](DatabaseProfile current) {
            current.exportSchedules = schedules;
            return current;
        });
    };
    callbacks.savedQueriesChanged = [store, id](QList<DatabaseSavedQuery> queries) {
        return changeProfile(store, id, [queries](DatabaseProfile current) {
            current.savedQueries = queries;
            return current;
        });
    };
    callbacks.queryHistoryChanged = [store, id](QList<DatabaseQueryHistoryRecord> history) {
        return changeProfile(store, id, [history](DatabaseProfile current) {
            current.queryHistory = history;
            return current;
        });
    };
    // Both conditions are needed: the path below dereferences accessId. Otherwise audit stays
    // empty, which the window service checks before it calls it. An access id of 7 gives
    // /projects/database-access/7/runtime-audit.
    if (profile.isShared && profile.accessId) {
        const QString path = QStringLiteral("/projects/database-access/%1/runtime-audit").arg(*profile.accessId);
        ApiService *client = &api;
        const DatabaseEngine engine = profile.engine;
        callbacks.audit = [client, path, engine](DatabaseWorkspaceAuditEvent event) {
            return postAudit(client, path, engine, std::move(event));
        };
    }
    return callbacks;
}
