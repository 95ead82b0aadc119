/*
 * Picks the index to keep selected after a removal: active 3, removed 1, 4 left gives 2.
 */
#include "features/database_workspace/query/database_query_execution.h"

int activeAfterRemoval(int active, int removed, int remaining)
{
    if (remaining == 0)
        return -1;
    if (active >= remaining)
        return remaining - 1;
    if (removed < active)
        return active - 1;
    return active;
}
