#pragma once

#include <QHttpServer>
#include <QObject>
#include <QString>

// The local cloud: REST routes under "/api" on 127.0.0.1 only.
class CloudServer : public QObject {
    Q_OBJECT
public:
    explicit CloudServer(QString dataDir, QObject *parent = nullptr);

    // Returns the port listened on (0 on failure); port 0 picks a free one.
    quint16 listen(quint16 port);

private:
    QString _dataDir;
    QHttpServer _http;
};
