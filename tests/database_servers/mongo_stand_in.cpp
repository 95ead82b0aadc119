/*
 * Plays a MongoDB server on a local port, driven by Qt signals, so replies come only while its
 * thread runs an event loop. Bytes gather per socket until a whole message is there; the command
 * in it goes to answer, which records it as JSON and picks a reply by the command's name. The
 * reply then goes back in the message form that fits the request. Tests share two members with it:
 * they fill replies and read commands.
 */
#include "mongo_stand_in.h"

#include <QTcpSocket>
#include <QtEndian>
#include <bson/bson.h>

namespace {

constexpr qint32 kOpReply = 1;
constexpr qint32 kOpQuery = 2004;
constexpr qint32 kOpMsg = 2013;

// The client compares this range of wire versions with its own and refuses a server when the two
// don't overlap.
const char *const kHello = R"({"helloOk": true, "ismaster": true, "isWritablePrimary": true, "maxBsonObjectSize": 16777216,
    "maxMessageSizeBytes": 48000000, "maxWriteBatchSize": 100000, "minWireVersion": 0, "maxWireVersion": 17,
    "connectionId": 1, "readOnly": false, "ok": 1.0})";

QByteArray bsonFromJson(const QString &json)
{
    bson_error_t error;
    const QByteArray text = json.toUtf8();
    bson_t *doc = bson_new_from_json(reinterpret_cast<const uint8_t *>(text.constData()), text.size(), &error);
    // Replies are written by the tests themselves, so a malformed one ends the process at once
    // with its text.
    if (!doc)
        qFatal("bad stand-in reply %s: %s", text.constData(), error.message);
    // Copies the bytes, since bson_get_data points into the document destroyed on the next line.
    const QByteArray bytes(reinterpret_cast<const char *>(bson_get_data(doc)), static_cast<qsizetype>(doc->len));
    bson_destroy(doc);
    return bytes;
}

QString jsonOfBson(const QByteArray &bytes)
{
    bson_t doc;
    // bson_init_static only points at the caller's bytes, so there is nothing to destroy, and the
    // array must outlive doc. Malformed bytes give an empty string.
    if (!bson_init_static(&doc, reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())))
        return {};
    char *json = bson_as_relaxed_extended_json(&doc, nullptr);
    const QString text = QString::fromUtf8(json);
    bson_free(json);
    return text;
}

// MongoDB takes the first key of a command document as the command's name, so key order matters
// here.
QString firstKey(const QByteArray &bytes)
{
    bson_t doc;
    bson_iter_t iter;
    if (!bson_init_static(&doc, reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()))
        || !bson_iter_init(&iter, &doc) || !bson_iter_next(&iter))
        return {};
    return QString::fromUtf8(bson_iter_key(&iter));
}

QString databaseOf(const QByteArray &bytes)
{
    bson_t doc;
    bson_iter_t iter;
    if (!bson_init_static(&doc, reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()))
        || !bson_iter_init_find(&iter, &doc, "$db") || !BSON_ITER_HOLDS_UTF8(&iter))
        return {};
    return QString::fromUtf8(bson_iter_utf8(&iter, nullptr));
}

// Four little-endian integers: the length of the whole message with these 16 bytes, the message's
// own id, the id of the request it answers, and the opcode. The client matches a reply to its
// request by the third.
QByteArray header(qint32 length, qint32 responseTo, qint32 opCode)
{
    QByteArray out(16, '\0');
    qToLittleEndian(length, out.data());
    qToLittleEndian(qint32(1), out.data() + 4);
    qToLittleEndian(responseTo, out.data() + 8);
    qToLittleEndian(opCode, out.data() + 12);
    return out;
}

qint32 readInt(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<qint32>(bytes.constData() + at);
}

} // namespace

MongoStandIn::MongoStandIn()
{
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, hence the loop.
        while (QTcpSocket *socket = _server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system pick a free one.
    _server.listen(QHostAddress::LocalHost, 0);
}

QByteArray MongoStandIn::answer(const QByteArray &command)
{
    const QString name = firstKey(command);
    // Handshakes are answered before the recording below, so they don't appear in commands. Case
    // is ignored because isMaster is spelled in more than one way.
    if (name.compare(QLatin1String("hello"), Qt::CaseInsensitive) == 0 || name.compare(QLatin1String("isMaster"), Qt::CaseInsensitive) == 0)
        return bsonFromJson(QString::fromUtf8(kHello));
    commands.append(jsonOfBson(command));
    const auto reply = replies.constFind(name);
    // A command without an entry simply succeeds.
    if (reply == replies.cend())
        return bsonFromJson(QStringLiteral("{\"ok\": 1.0}"));
    return bsonFromJson((*reply)(databaseOf(command)));
}

void MongoStandIn::read(QTcpSocket *socket)
{
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    // A read may bring part of a message or several at once. An incomplete one stays in the buffer
    // for the next readyRead.
    while (buffer.size() >= 16) {
        const qint32 length = readInt(buffer, 0);
        if (buffer.size() < length)
            return;
        const QByteArray message = buffer.left(length);
        buffer.remove(0, length);
        const qint32 requestId = readInt(message, 4);
        const qint32 opCode = readInt(message, 12);
        if (opCode == kOpQuery) {
            // flags, collection name, skip, count, then the command document.
            qsizetype at = 20;
            // Steps over the name, its zero byte and two 4-byte integers. With a ten-character
            // name the zero is at 30, so the document starts at 30 + 1 + 8 = 39.
            at = message.indexOf('\0', at) + 1 + 8;
            const QByteArray command = message.mid(at, readInt(message, at));
            const QByteArray body = answer(command);
            QByteArray reply = header(16 + 20 + static_cast<qint32>(body.size()), requestId, kOpReply);
            // Flags, an 8-byte cursor id and the starting position stay zero; the document count
            // is at offset 16.
            QByteArray fields(20, '\0');
            qToLittleEndian(qint32(1), fields.data() + 16); // one document returned
            socket->write(reply + fields + body);
        } else if (opCode == kOpMsg) {
            // flag bits, then a kind-0 section with the command; kind-1 sections are left in it.
            QByteArray command;
            qsizetype at = 20;
            QList<QPair<QString, QList<QByteArray>>> sequences;
            while (at < message.size()) {
                const char kind = message.at(at++);
                if (kind == 0) {
                    // A BSON document begins with its own length, which tells where it ends.
                    command = message.mid(at, readInt(message, at));
                    at += command.size();
                } else {
                    // This size counts itself, the name and the documents, but not the kind byte
                    // already passed.
                    const qint32 size = readInt(message, at);
                    const qsizetype end = at + size;
                    qsizetype cursor = at + 4;
                    const qsizetype nameEnd = message.indexOf('\0', cursor);
                    QPair<QString, QList<QByteArray>> sequence{QString::fromUtf8(message.mid(cursor, nameEnd - cursor)), {}};
                    cursor = nameEnd + 1;
                    while (cursor < end) {
                        const QByteArray doc = message.mid(cursor, readInt(message, cursor));
                        sequence.second.append(doc);
                        cursor += doc.size();
                    }
                    sequences.append(sequence);
                    at = end;
                }
            }
            // Waits until all sections are read, so the command is recorded first wherever it
            // stood in the message.
            const QByteArray body = answer(command);
            for (const auto &[identifier, docs] : sequences) {
                // Recorded after their command, as MongoDB reads them into it.
                QStringList texts;
                for (const QByteArray &doc : docs)
                    texts.append(jsonOfBson(doc));
                commands.append(identifier + QStringLiteral(": [") + texts.join(QStringLiteral(", ")) + QLatin1Char(']'));
            }
            QByteArray flags(4, '\0');
            // The length is 16 for the header, 4 for the flags, 1 for the kind byte, then the
            // body.
            socket->write(header(16 + 4 + 1 + static_cast<qint32>(body.size()), requestId, kOpMsg) + flags + QByteArray(1, '\0')
                          + body);
        }
    }
}
