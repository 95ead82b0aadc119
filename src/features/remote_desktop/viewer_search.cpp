/*
 * Finds the viewer programs on disk and the environment a bundled one needs. The candidate lists
 * are built from a ViewerSearchPlaces value, not from the process itself, and stand in order of
 * preference: bundled copies, fixed system paths, then PATH. firstExisting() settles for the first
 * file, while findXfreerdp2() also runs each one to learn its version. viewerEnvironment() then
 * works from the path of the chosen program.
 */
#include "features/remote_desktop/viewer_search.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <qcoro/qcoroprocess.h>

ViewerSearchPlaces ViewerSearchPlaces::current()
{
    // canonicalPath() follows symbolic links, so a program started through a link still yields the
    // folder it really lies in.
    return {QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath(), QDir::currentPath(),
            qEnvironmentVariable("PATH"), QSysInfo::buildAbi()};
}

// What is not 64-bit ARM counts as x64: "arm64-little_endian-lp64" gives "arm64", and
// "x86_64-little_endian-lp64" gives "x64".
QString viewer_search::bundleArch(const QString &abi)
{
    const QString lower = abi.toLower();
    return lower.contains(QLatin1String("arm64")) || lower.contains(QLatin1String("aarch64")) ? QStringLiteral("arm64")
                                                                                            : QStringLiteral("x64");
}

// Empty entries are skipped, although a shell would read them as the current folder:
// "/usr/bin::/opt/x" gives two candidates, not three.
QStringList viewer_search::pathCandidates(const QString &path, const QString &name)
{
    QStringList candidates;
    for (const QString &entry : path.split(QLatin1Char(':'))) {
        const QString folder = entry.trimmed();
        if (!folder.isEmpty())
            candidates.append(folder + QLatin1Char('/') + name);
    }
    return candidates;
}

namespace {

// The app's own folders: resources, working folder, and the development folder beside it.
QStringList bundleFolders(const ViewerSearchPlaces &places, const QString &kind)
{
    const QString tail = QStringLiteral("/linux/") + viewer_search::bundleArch(places.abi) + QStringLiteral("/bin/");
    // path() drops the last part, so the working folder "/home/me/app" leads to "/home/me/tarvex".
    const QString development = QFileInfo(places.workingDirectory).path() + QStringLiteral("/tarvex");
    return {places.resources + QLatin1Char('/') + kind + tail,
            places.workingDirectory + QStringLiteral("/third_party/") + kind + tail,
            development + QStringLiteral("/third_party/") + kind + tail};
}

} // namespace

QStringList viewer_search::freeRdpCandidates(const ViewerSearchPlaces &places)
{
    QStringList candidates;
    // Both names are tried in one folder before the next folder, so a bundled xfreerdp3 wins over
    // a system-wide sdl-freerdp.
    for (const QString &folder : bundleFolders(places, QStringLiteral("rdp")))
        candidates << folder + QStringLiteral("sdl-freerdp") << folder + QStringLiteral("xfreerdp3");
    candidates << places.root + QStringLiteral("/opt/homebrew/bin/sdl-freerdp")
               << places.root + QStringLiteral("/usr/local/bin/sdl-freerdp")
               << places.root + QStringLiteral("/usr/bin/sdl-freerdp");
    return candidates + pathCandidates(places.path, QStringLiteral("sdl-freerdp"));
}

QStringList viewer_search::xfreerdpCandidates(const ViewerSearchPlaces &places)
{
    return QStringList{places.resources + QStringLiteral("/xfreerdp"), places.root + QStringLiteral("/usr/bin/xfreerdp")}
           + pathCandidates(places.path, QStringLiteral("xfreerdp"));
}

QStringList viewer_search::vncViewerCandidates(const ViewerSearchPlaces &places)
{
    QStringList candidates;
    for (const QString &folder : bundleFolders(places, QStringLiteral("vnc")))
        candidates.append(folder + QStringLiteral("vncviewer"));
    candidates.append(places.root + QStringLiteral("/usr/bin/vncviewer"));
    return candidates + pathCandidates(places.path, QStringLiteral("vncviewer"));
}

// Tests only that a file is there, not that it can be run; an empty string means none was found.
QString viewer_search::firstExisting(const QStringList &candidates)
{
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return candidate;
    return {};
}

// The candidates run one after another, each with up to five seconds, so several hanging programs
// add up their waits.
QCoro::Task<QString> viewer_search::findXfreerdp2(ViewerSearchPlaces places)
{
    for (const QString &candidate : xfreerdpCandidates(places)) {
        if (!QFileInfo(candidate).isFile())
            continue;
        QProcess version;
        // Merged so that the version line is found whichever stream it is printed on.
        version.setProcessChannelMode(QProcess::MergedChannels);
        version.start(candidate, {QStringLiteral("/version")});
        const bool finished = co_await qCoro(version).waitForFinished(std::chrono::milliseconds(5000));
        if (!finished)
            version.kill();
        // The exit code is not looked at: the version line from a run that ended in time decides,
        // and anything else moves the search on.
        if (finished && version.readAll().contains("This is FreeRDP version 2."))
            co_return candidate;
    }
    co_return QString();
}

QMap<QString, QString> viewer_search::viewerEnvironment(const QString &programPath)
{
    QString path = programPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The last "/bin/" counts: "/app/rdp/linux/x64/bin/sdl-freerdp" gives the base
    // "/app/rdp/linux/x64". A path without one gives an empty map.
    const qsizetype bin = path.lastIndexOf(QLatin1String("/bin/"));
    if (bin < 0)
        return {};
    const QString base = path.left(bin);
    QMap<QString, QString> environment;
    // Each variable is set only when its target exists, so the viewer is not pointed at a missing
    // OpenSSL configuration, module folder or library folder.
    if (QFileInfo(base + QStringLiteral("/openssl/openssl.cnf")).isFile())
        environment.insert(QStringLiteral("OPENSSL_CONF"), base + QStringLiteral("/openssl/openssl.cnf"));
    if (QFileInfo(base + QStringLiteral("/openssl/ossl-modules")).isDir())
        environment.insert(QStringLiteral("OPENSSL_MODULES"), base + QStringLiteral("/openssl/ossl-modules"));
    if (QFileInfo(base + QStringLiteral("/lib")).isDir())
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), base + QStringLiteral("/lib"));
    return environment;
}
