#pragma once

#include <functional>

class TeamRuntimeAuditService;
struct Host;
struct SftpBrowserDependencies;

// Gives the browser's audit hooks to the project's runtime audit writer. `host` is the
// tab's host as it is now: its grant and rights are read again on every tab change.
void useSftpRuntimeAudit(SftpBrowserDependencies &dependencies, TeamRuntimeAuditService &audit, std::function<Host()> host);
