/*
 * Fills the SFTP browser's two audit hooks with calls into the audit service.
 */
#include "features/sftp/sftp_runtime_audit.h"

#include "inventory/host.h"
#include "inventory/team_runtime_audit_service.h"
#include "features/sftp/sftp_browser.h"

// The hooks keep a reference to audit, so it must outlive them; host() is called anew for each
// event.
void useSftpRuntimeAudit(SftpBrowserDependencies &dependencies, TeamRuntimeAuditService &audit, std::function<Host()> host)
{
    dependencies.audit = [&audit, host](QString eventType, QString message, QJsonObject metadata) {
        return audit.record(host(), std::move(eventType), std::move(message), std::move(metadata));
    };
    dependencies.policyBlocked = [&audit, host](QString policy, QString message, QJsonObject metadata) {
        return audit.policyBlocked(host(), std::move(policy), std::move(message), std::move(metadata));
    };
}
