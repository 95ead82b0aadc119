/*
 * Sorts a flat list of profiles into the sections of the panel. One pass collects the shared
 * profiles by project, a second fills the listed groups, and a last one gathers what neither took,
 * so each profile keeps its relative order within its section.
 */
#include "features/database_workspace/panel/database_panel_sections.h"

#include "core/stable_hash.h"

#include <QSet>

namespace {

constexpr qint64 kSharedBase = 300000;

} // namespace

DatabasePanelSections arrangeDatabaseProfiles(const QList<DatabaseProfile> &profiles, const QList<DatabaseGroup> &groups)
{
    DatabasePanelSections arranged;
    QList<QString> sharedKeys;
    for (const DatabaseProfile &profile : profiles) {
        if (!profile.isShared)
            continue;
        const QString key = QString::number(profile.projectId.value_or(0)) + QLatin1Char(':')
                            + profile.projectName.value_or(QStringLiteral("Shared"));
        // The position in sharedKeys is also the position in arranged.sections: both grow together
        // here, and own groups are added only after this loop.
        const qsizetype at = sharedKeys.indexOf(key);
        if (at >= 0) {
            arranged.sections[at].profiles.append(profile);
            continue;
        }
        sharedKeys.append(key);
        DatabaseGroup group;
        // Project 7 gets the id -300007; the negative sign is what isShared() goes by.
        group.id = -kSharedBase - (profile.projectId ? *profile.projectId : stableHash(key));
        group.name = profile.projectName && !profile.projectName->isEmpty() ? *profile.projectName
                                                                           : QStringLiteral("Shared Databases");
        group.color = QStringLiteral("#6366f1");
        arranged.sections.append({group, {profile}});
    }
    QSet<qint64> groupIds;
    for (const DatabaseGroup &group : groups) {
        groupIds.insert(group.id);
        DatabasePanelSection section{group, {}};
        for (const DatabaseProfile &profile : profiles)
            if (!profile.isShared && profile.groupId == group.id)
                section.profiles.append(profile);
        arranged.sections.append(section);
    }
    // A profile whose group id is not among the listed groups lands here too, so it stays visible.
    for (const DatabaseProfile &profile : profiles)
        if (!profile.isShared && (!profile.groupId || !groupIds.contains(*profile.groupId)))
            arranged.ungrouped.append(profile);
    return arranged;
}
