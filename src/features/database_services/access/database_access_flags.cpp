/*
 * Turns a grant's JSON permission map into four booleans, with fallbacks for values that are not
 * JSON booleans.
 */
#include "features/database_services/access/database_access_flags.h"

DatabaseAccessFlags DatabaseAccessFlags::fromPermissions(const QJsonObject &permissions)
{
    auto exactlyTrue = [&](const char *key) {
        const QJsonValue value = permissions.value(QLatin1String(key));
        return value.isBool() && value.toBool();
    };
    // A missing allow_read, or the string "false", still leaves read on.
    const QJsonValue read = permissions.value(QLatin1String("allow_read"));
    return {!(read.isBool() && !read.toBool()), exactlyTrue("allow_write"), exactlyTrue("allow_ddl"),
            exactlyTrue("allow_security")};
}
