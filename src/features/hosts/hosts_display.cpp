/*
 * Splits the host list into the sections of the hosts panel and gives a host's system its label.
 * `build` goes over the hosts in separate passes: team hosts by project, then the user's groups,
 * then what is left. The display holds pointers into the caller's list, so that list must stay
 * alive and unchanged while it is used.
 */
#include "features/hosts/hosts_display.h"

#include "l10n/localization_scope.h"

#include <QHash>
#include <QSet>

namespace {

// A key, not a title: the same in every language.
QString projectKey(const Host &host)
{
    // The team is part of the key: a project "Web" gives "3:Web" in team 3 and "5:Web" in team 5.
    return QString::number(host.teamId.value_or(0)) + QLatin1Char(':') + host.projectName.value_or(QStringLiteral("Project"));
}

HostGroup projectGroup(const Host &first, const QString &key)
{
    HostGroup group;
    // The id has to be negative, as `DisplayGroup::isProject` goes by its sign: team 7 gives
    // -100007.
    group.id = first.teamId ? -*first.teamId - 100000 : -qint64(qAbs(qHash(key))) - 100000;
    const QString name = first.projectName.value_or(QString());
    group.name = name.isEmpty() ? l10n().projectHostsGroup() : name;
    group.color = kDefaultRecordColor;
    return group;
}

} // namespace

HostsDisplay HostsDisplay::build(const QList<Host> &hosts, const QList<HostGroup> &groups)
{
    HostsDisplay display;
    QHash<QString, qsizetype> projects;
    for (const Host &host : hosts) {
        if (!host.isTeamHost)
            continue;
        const QString key = projectKey(host);
        if (!projects.contains(key)) {
            // Keeps an index instead of a pointer, since appending more groups may move the
            // earlier ones.
            projects.insert(key, display.groups.size());
            display.groups.append({projectGroup(host, key), {}});
        }
        display.groups[projects.value(key)].hosts.append(&host);
    }
    QSet<qint64> groupIds;
    for (const HostGroup &group : groups) {
        groupIds.insert(group.id);
        DisplayGroup shown{group, {}};
        for (const Host &host : hosts)
            if (!host.isTeamHost && host.groupId == group.id)
                shown.hosts.append(&host);
        display.groups.append(shown);
    }
    // A group id that the group list does not contain counts as no group, so the host still shows.
    for (const Host &host : hosts)
        if (!host.isTeamHost && (!host.groupId || !groupIds.contains(*host.groupId)))
            display.ungrouped.append(&host);
    return display;
}

namespace host_display {

std::optional<QString> osLabel(const Host &host)
{
    const QString os = host.remoteOs.value_or(QString()).trimmed().toLower();
    if (os.isEmpty() || os == QLatin1String("unknown"))
        return std::nullopt;
    if (os == QLatin1String("linux"))
        return QStringLiteral("Linux");
    if (os == QLatin1String("macos") || os == QLatin1String("darwin"))
        return QStringLiteral("macOS");
    if (os == QLatin1String("windows"))
        return QStringLiteral("Windows");
    return os.toUpper();
}

} // namespace host_display
