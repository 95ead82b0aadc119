#include "cloud_server.h"

#include <QHostAddress>
#include <QJsonObject>

CloudServer::CloudServer(QString dataDir, QObject *parent)
    : QObject(parent), _dataDir(std::move(dataDir))
{
    _http.route(QStringLiteral("/api/public/version"), QHttpServerRequest::Method::Get, [] {
        return QJsonObject{{QStringLiteral("version"), QStringLiteral("0.1.0")}};
    });
}

quint16 CloudServer::listen(quint16 port)
{
    return _http.listen(QHostAddress::LocalHost, port);
}
