#pragma once

#include "inventory/host.h"
#include "inventory/host_credentials.h"

#include <QMetaType>
#include <optional>

enum class HostOpenKind { Terminal, Sftp };

// A host to open in a tab of a workspace: what the hosts panel asks for on a double
// click, "SSH Connect" or "SFTP Browser" (after the workspace was chosen and selected),
// and what the connect dialog asks for with the typed login as the credentials to use
// instead of the host's stored ones.
struct HostOpenRequest {
    Host host;
    qint64 workspaceId = 0;
    HostOpenKind kind = HostOpenKind::Terminal;
    std::optional<SshCredentials> credentials;
};

Q_DECLARE_METATYPE(HostOpenRequest)
