#pragma once

#include "features/database_services/redis/database_redis_key_service.h"

// A new key of the given type and value, its name with spaces around it that the plan trims.
inline DatabaseRedisKeyChange creatingKey(DatabaseRedisKeyType type, const QString &value, int ttl = -1)
{
    DatabaseRedisKeyChange change;
    change.operation = DatabaseRedisKeyOperation::create;
    change.key = QStringLiteral(" k ");
    change.type = type;
    change.value = value;
    change.ttl = ttl;
    return change;
}
