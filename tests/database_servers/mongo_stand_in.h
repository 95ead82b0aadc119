#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

// A MongoDB stand-in on 127.0.0.1 speaking just enough of the wire protocol for libmongoc:
// the handshake (OP_QUERY or OP_MSG hello) and OP_MSG commands, each answered from
// `replies` by command name (the reply's extended JSON; "$db" of the command is put in
// for "{db}"). It records every command it gets (relaxed extended JSON, handshakes left
// out), so tests check what our shell translation sent, not MongoDB's semantics.
class MongoStandIn : public QObject {
    Q_OBJECT
public:
    MongoStandIn();

    int port() const { return _server.serverPort(); }
    // Command name -> reply text; a function of the command's "$db" for per-database answers.
    QHash<QString, std::function<QString(const QString &database)>> replies;
    QStringList commands;

private:
    void read(QTcpSocket *socket);
    QByteArray answer(const QByteArray &command);

    QTcpServer _server;
    QHash<QTcpSocket *, QByteArray> _buffers;
};
