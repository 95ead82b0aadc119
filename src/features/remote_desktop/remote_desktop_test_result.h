#pragma once

#include <QList>
#include <QString>

// One named check of a connection test ("RDP service", "VNC service", "SSH provisioning").
struct RemoteDesktopTestCheck {
    QString name;
    bool ok = false;
    QString message;

    bool operator==(const RemoteDesktopTestCheck &) const = default;
};

struct RemoteDesktopTestResult {
    QList<RemoteDesktopTestCheck> checks;

    // Not empty and every check ok.
    bool passed() const
    {
        if (checks.isEmpty())
            return false;
        for (const RemoteDesktopTestCheck &check : checks)
            if (!check.ok)
                return false;
        return true;
    }
};
