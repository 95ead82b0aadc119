#pragma once

#include <cstdint>

namespace dbnative {

// Queues (kind, payload) on the host's reply port; false when the port is closed (or no
// host was given), so the caller keeps the payload and stops.
bool post(int64_t port, int32_t kind, int64_t payload);
bool setHost(const void *api);

// Posts an error text (ERROR or CONN_ERROR) owned by the host once queued.
void postText(int64_t port, int32_t kind, const char *text);

} // namespace dbnative
