/*
 * Reads a workspace from the cloud's JSON and puts lists of them in a fixed order.
 */
#include "features/workspaces/workspace.h"

#include "core/failure_kind.h"
#include "core/errors.h"
#include "core/json_read.h"

#include <algorithm>

Workspace Workspace::fromJson(const QJsonObject &json)
{
    // The dates are checked but not kept: a number in either one rejects the whole object.
    for (const char *field : {"created_at", "updated_at"}) {
        const QJsonValue value = json.value(QLatin1String(field));
        if (!value.isUndefined() && !value.isNull() && !value.isString())
            throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid %1.").arg(QLatin1String(field)));
    }
    const QJsonValue name = json.value(QStringLiteral("name"));
    if (!name.isUndefined() && !name.isNull() && !name.isString())
        throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid name."));
    // A missing or null name becomes an empty text here.
    return {json::optInt(json, QStringLiteral("id")).value_or(0), name.toString(),
            json::optInt(json, QStringLiteral("sort_order")).value_or(0)};
}

void Workspace::sort(QList<Workspace> &workspaces)
{
    // Equal sort orders fall back to the id: (order 1, id 9), (0, 5), (1, 3) become ids 5, 3, 9.
    std::stable_sort(workspaces.begin(), workspaces.end(), [](const Workspace &a, const Workspace &b) {
        return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.id < b.id;
    });
}
