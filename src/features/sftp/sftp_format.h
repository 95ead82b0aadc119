#pragma once

#include <QDateTime>
#include <QString>

// Texts of the SFTP browser that do not depend on the language: sizes always use "."
// and the units B, KB, MB, GB (1024 apart).
QString formatSftpSize(qint64 bytes);
// Month/day/year hour:minute, 24-hour clock, local time: "3/7/2025 09:05".
QString formatSftpDate(const QDateTime &time);
// Remaining time in the user's language: "59s", "1m 1s", "1h 1m" ("1 Std. 1 Min." in German).
QString formatSftpDuration(qint64 seconds);
// Local date and time with seconds as the user's language writes them: "07.03.2025 09:05:03".
QString formatSftpTimestamp(const QDateTime &time);
// A file name as it is shown: control characters (ESC, line breaks) and the marks that
// reorder text (a right-to-left override makes "\u202Etxt.exe" read as "exe.txt") are
// written out as escapes, so a name never shows other than it is.
QString sftpVisibleName(const QString &name);
