#pragma once

#include "features/database_services/profiles/database_profile.h"

#include <QList>

// One section of the database panel: a shared project (negative id) or an own group.
struct DatabasePanelSection {
    DatabaseGroup group;
    QList<DatabaseProfile> profiles;

    bool isShared() const { return group.id < 0; }
};

struct DatabasePanelSections {
    QList<DatabasePanelSection> sections;
    // Own profiles in no listed group, shown after the sections without a header.
    QList<DatabaseProfile> ungrouped;
};

// Shared profiles by project (id -300000 minus the project id, or minus a stable hash of
// "<project id or 0>:<project name or Shared>"), then every own group in list order, then
// the rest. Shared profiles never join own groups.
DatabasePanelSections arrangeDatabaseProfiles(const QList<DatabaseProfile> &profiles, const QList<DatabaseGroup> &groups);
