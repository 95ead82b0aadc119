#pragma once

#include <QString>
#include <QStringList>

// Path arithmetic of the SFTP browser's panes. Remote paths are POSIX paths or, on
// Windows hosts, drive paths such as c:/Users; local paths are this system's.
namespace sftp_paths {

// "c:" (one letter and a colon).
bool isWindowsDrive(const QString &text);
// "/", "c:", "c:/" or "c:\".
bool isWindowsRoot(const QString &text);
bool isWindowsHost(const QString &remoteOs);

QString joinRemote(const QString &folder, const QString &name);
QString joinLocal(const QString &folder, const QString &name);
// A child of the remote folder, or its parent for "..".
QString remoteResolve(const QString &folder, const QString &name, bool windowsHost);
QString localResolve(const QString &folder, const QString &name);
QString basename(const QString &path);

// The remote folders tried in turn when a connection opens.
QStringList initialRemotePaths(const QString &remoteOs, const QString &username);

// A name a server listed that may be joined to a folder: not empty, not "." or "..",
// and free of "/", "\" and NUL (any of these would reach outside the folder).
bool isSafeEntryName(const QString &name);
// `path` names `folder` itself or something below it, after resolving "." and ".."
// and the symbolic links of the part that exists.
bool staysInside(const QString &folder, const QString &path);

} // namespace sftp_paths
