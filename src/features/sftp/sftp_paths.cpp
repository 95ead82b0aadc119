/*
 * Joins, splits and checks the local and remote paths of the SFTP browser. Apart from staysInside,
 * which looks at the local file system to follow links, the functions work on text alone. The two
 * resolve functions share one convention: ".." means the parent, and any other name is appended to
 * the folder.
 */
#include "features/sftp/sftp_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace sftp_paths {

// True for "C:" but not for "C:/". The limit of 128 leaves out letters beyond ASCII, which
// isLetter alone would let through.
bool isWindowsDrive(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.size() == 2 && trimmed.at(1) == QLatin1Char(':') && trimmed.at(0).isLetter() && trimmed.at(0).unicode() < 128;
}

bool isWindowsRoot(const QString &text)
{
    static const QRegularExpression root(QStringLiteral("^[a-z]:[/\\\\]?$"));
    const QString value = text.trimmed().toLower();
    return value == QLatin1String("/") || root.match(value).hasMatch();
}

bool isWindowsHost(const QString &remoteOs)
{
    return remoteOs.trimmed().toLower().contains(QLatin1String("windows"));
}

QString joinRemote(const QString &folder, const QString &name)
{
    if (folder == QLatin1String("/"))
        return QLatin1Char('/') + name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString joinLocal(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString remoteResolve(const QString &folder, const QString &name, bool windowsHost)
{
    QString base = folder.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("/");
    if (name != QLatin1String(".."))
        return joinRemote(base, name);
    // A drive root is its own parent: ".." in "c:/" stays there.
    if (isWindowsRoot(base) && base != QLatin1String("/"))
        return base;
    if (base == QLatin1String("/"))
        return base;
    // Without this, ".." in "/srv/www/" would only remove the slash and give "/srv/www" instead of
    // "/srv".
    if (base.endsWith(QLatin1Char('/')) && base.size() > 1)
        base.chop(1);
    const int slash = int(base.lastIndexOf(QLatin1Char('/')));
    if (slash <= 0)
        return windowsHost ? QStringLiteral("c:/") : QStringLiteral("/");
    const QString parent = base.left(slash);
    // The parent of "c:/Users" is cut to "c:", which gets its slash back and becomes "c:/".
    return isWindowsDrive(parent) ? parent + QLatin1Char('/') : parent;
}

QString localResolve(const QString &folder, const QString &name)
{
    if (name != QLatin1String(".."))
        return joinLocal(folder, name);
    const int slash = int(qMax(folder.lastIndexOf(QLatin1Char('/')), folder.lastIndexOf(QLatin1Char('\\'))));
    return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

QString basename(const QString &path)
{
    // With no separator the index is -1 and the whole text is returned; a path that ends in one
    // gives an empty name.
    const int slash = int(qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))));
    return path.mid(slash + 1);
}

QStringList initialRemotePaths(const QString &remoteOs, const QString &username)
{
    if (isWindowsHost(remoteOs))
        return {QStringLiteral("c:/"), QStringLiteral("C:/"), QStringLiteral("/")};
    QString user = username.trimmed();
    if (user.isEmpty())
        user = QStringLiteral("root");
    const QString os = remoteOs.trimmed().toLower();
    if (os.contains(QLatin1String("macos")) || os.contains(QLatin1String("darwin")))
        return {QStringLiteral("/Users/") + user, QStringLiteral("/")};
    return {QStringLiteral("/home/") + user, QStringLiteral("/")};
}

bool isSafeEntryName(const QString &name)
{
    // Both kinds of slash are refused whatever the host, so a name that passes adds exactly one
    // path component when joined to a folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

namespace {

// The path with its existing part resolved (links followed) and the rest cleaned.
QString canonical(const QString &path)
{
    QString existing = QDir::cleanPath(path);
    QString rest;
    // Moves trailing components into rest until something exists. If only "/srv" exists,
    // "/srv/new/a.txt" ends with existing "/srv" and rest "new/a.txt".
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = int(existing.lastIndexOf(QLatin1Char('/')));
        if (slash < 0) {
            rest = existing + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
            existing.clear();
            break;
        }
        const QString part = existing.mid(slash + 1);
        rest = part + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    const QString resolved = existing.isEmpty() ? QString() : QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath(rest.isEmpty() ? resolved : resolved + QLatin1Char('/') + rest);
}

} // namespace

bool staysInside(const QString &folder, const QString &path)
{
    const QString root = canonical(folder);
    const QString target = canonical(path);
    // An empty path stays empty and counts as outside.
    if (root.isEmpty() || target.isEmpty())
        return false;
    // The added slash makes the match end at a component: "/srv/data2" is not inside "/srv/data".
    // The root "/" already ends in one.
    return target == root || target.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

} // namespace sftp_paths
