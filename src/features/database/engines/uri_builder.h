#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Connection strings as a standard URI builder writes them (RFC 3986).
struct UriParts {
    QString scheme;
    QString userInfo; // left out when empty
    QString host;
    int port = 0;     // left out when 0
    QString path;
    QList<QPair<QString, QString>> query;
};

// Throws FormatError for a host with ":" that is no IPv6 address.
QString buildUri(const UriParts &parts);
// Every character but ASCII letters, digits and - _ . ! ~ * ' ( ) as UTF-8 %XX.
QString encodeUriComponent(const QString &text);
// user + ":" + encoded password when the user is given, ":" + encoded password when only
// the password is, nothing when neither (Redis and MongoDB).
QString optionalUserInfo(const QString &user, const QString &password);
