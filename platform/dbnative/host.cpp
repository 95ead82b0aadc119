#include "host.h"

#include "include/dbnative.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace dbnative {
namespace {

std::atomic<const dbnative_host_api_t *> hostApi{nullptr};
dbnative_host_api_t hostCopy;

} // namespace

bool setHost(const void *api)
{
    const auto *given = static_cast<const dbnative_host_api_t *>(api);
    if (!given || given->version != DBNATIVE_HOST_API_VERSION || !given->post_pair)
        return false;
    hostCopy = *given;
    hostApi.store(&hostCopy);
    return true;
}

bool post(int64_t port, int32_t kind, int64_t payload)
{
    const dbnative_host_api_t *api = hostApi.load();
    return api && api->post_pair(api->context, port, kind, payload) == 0;
}

void postText(int64_t port, int32_t kind, const char *text)
{
    char *copy = strdup(text ? text : "");
    if (!post(port, kind, reinterpret_cast<int64_t>(copy)))
        std::free(copy);
}

} // namespace dbnative
