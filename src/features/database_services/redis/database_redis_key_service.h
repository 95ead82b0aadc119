#pragma once

#include "features/database_services/redis/database_redis_key_plan.h"

// Turns one key edit into the commands that make it, with their existence preconditions.
// Bad input raises FormatError with the sentence the editor shows.
class DatabaseRedisKeyService {
public:
    DatabaseRedisKeyPlan plan(const DatabaseRedisKeyChange &change) const;
};
