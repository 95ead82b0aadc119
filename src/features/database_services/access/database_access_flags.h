#pragma once

#include <QJsonObject>

// The four permission flags the managed account statements read: read is on unless it is
// exactly false, the others only when exactly true.
struct DatabaseAccessFlags {
    bool read = true;
    bool write = false;
    bool ddl = false;
    bool security = false;

    static DatabaseAccessFlags fromPermissions(const QJsonObject &permissions);
};
