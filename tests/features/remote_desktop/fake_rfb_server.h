/*
 * Plays the server side of a VNC opening on a real loopback socket, so that a client under test
 * meets a scripted peer. A test sets the script fields before the client connects and reads the
 * recorded ones afterwards. An accepted socket goes to serve(), which leaves it silent, cuts it
 * short or starts the coroutine talk(); for type 30 talk() hands over to appleDh(), whose shared
 * DH value gives the AES key for the credentials. Everything runs on the event loop of the thread
 * that made the object, so that loop must turn for the server to answer.
 */
#pragma once

#include "features/remote_desktop/socket_reader.h"
#include "features/remote_desktop/vnc_crypto.h"
#include "test_loop.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <openssl/evp.h>

// A VNC server's opening as RFC 6143 and Apple's type 30 describe it, scripted per test:
// the banner, the offered types (none: the refusal reason), what it does after the
// choice. For type 30 it makes its own DH key and decrypts and checks the credentials
// block; it records what the client sent.
class FakeRfbServer {
public:
    enum class Mode { Normal, CloseAfterBytes, Silent };

    QByteArray banner = "RFB 003.008\n";
    QByteArray types = QByteArray(1, char(30));
    // Sent as the refusal when no type is offered; its length word as given.
    QByteArray zeroTypesReason;
    quint32 zeroTypesReasonLength = 0;
    Mode mode = Mode::Normal;
    // Read only in CloseAfterBytes: 5 sends "RFB 0" and then closes, in the middle of the banner.
    int closeAfter = 5;
    int dhKeyLength = 128;
    QString expectedUser;
    QString expectedPassword;
    // Type 30's check of the credentials when set, in place of the expected pair.
    std::function<bool(const QString &user, const QString &password)> admits;
    // None / VNC Authentication: the security result sent.
    quint32 plainResult = 0;

    QByteArray clientVersion;
    int chosenType = -1;
    QString receivedUser;
    QString receivedPassword;

    FakeRfbServer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(socket);
        });
    }
    // Sessions still waiting on the client end first: their coroutines use this object.
    ~FakeRfbServer()
    {
        // serve() makes each socket a child of the server, which is how the open ones are found
        // here.
        for (QTcpSocket *socket : server.findChildren<QTcpSocket *>())
            socket->abort();
        waitUntil([this] { return running == 0; }, 10000);
    }
    int port() const { return server.serverPort(); }

private:
    void serve(QTcpSocket *socket)
    {
        socket->setParent(&server);
        if (mode == Mode::Silent)
            return;
        if (mode == Mode::CloseAfterBytes) {
            socket->write(banner.left(closeAfter));
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        ++running;
        // The lambda captures nothing, because its temporary object is gone once the coroutine
        // suspends; parameters are copied into the coroutine frame and stay valid. The QPointer
        // turns null if the socket is deleted meanwhile.
        [](FakeRfbServer *self, QPointer<QTcpSocket> s) -> QCoro::Task<> {
            try {
                // An exception ends this session only. It is swallowed so that running is lowered
                // on every path, which the destructor waits for.
                co_await self->talk(*s);
            } catch (...) {
            }
            if (s)
                s->disconnectFromHost();
            --self->running;
        }(this, socket);
    }

    static QByteArray word(quint32 value)
    {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(value >> (24 - 8 * i));
        return bytes;
    }

    QCoro::Task<> talk(QTcpSocket &socket)
    {
        SocketReader reader(socket, 2000);
        socket.write(banner);
        clientVersion = co_await reader.read(12);
        if (types.isEmpty()) {
            socket.write(QByteArray(1, '\0') + word(zeroTypesReasonLength) + zeroTypesReason);
            socket.flush();
            co_return;
        }
        socket.write(QByteArray(1, char(types.size())) + types);
        const QByteArray chosen = co_await reader.read(1);
        chosenType = quint8(chosen[0]);
        if (chosenType == 30) {
            const bool accepted = co_await appleDh(socket, reader);
            // A refusal is the result 1 followed by a zero length word, an empty reason.
            socket.write(word(accepted ? 0 : 1) + (accepted ? QByteArray() : word(0)));
        } else {
            if (chosenType == 2) {
                // The challenge is fixed and the 16-byte response is dropped unchecked:
                // plainResult alone decides the outcome.
                socket.write(QByteArray(16, 'c'));
                co_await reader.read(16);
            }
            socket.write(word(plainResult) + (plainResult ? word(6) + QByteArray("denied") : QByteArray()));
        }
        socket.flush();
    }

    QCoro::Task<bool> appleDh(QTcpSocket &socket, SocketReader &reader)
    {
        QByteArray modulus = vnc_crypto::randomBytes(dhKeyLength);
        // The top bit keeps the modulus at its full byte length (0x3A becomes 0xBA), and the low
        // bit set below makes it odd.
        modulus[0] = char(quint8(modulus[0]) | 0x80);
        modulus[dhKeyLength - 1] = char(quint8(modulus[dhKeyLength - 1]) | 1);
        // The explicit length keeps the leading zero byte, which would otherwise end the string.
        const QByteArray generator("\x00\x02", 2);
        const QByteArray secret = vnc_crypto::randomBytes(dhKeyLength);
        const QByteArray serverPublic = vnc_crypto::modularPower(generator, secret, modulus, dhKeyLength);
        socket.write(generator + QByteArray(1, char(dhKeyLength >> 8)) + QByteArray(1, char(dhKeyLength & 0xff)) + modulus
                     + serverPublic);
        socket.flush();
        // The credentials block is 128 bytes whatever the key length; the client's public key
        // follows it and must be read before anything can be decrypted.
        const QByteArray block = co_await reader.read(128);
        const QByteArray clientPublic = co_await reader.read(dhKeyLength);
        const QByteArray shared = vnc_crypto::modularPower(clientPublic, secret, modulus, dhKeyLength);
        const QByteArray plain = aesDecrypt(vnc_crypto::md5(shared), block);
        // Each half holds 64 bytes. Going through constData() ends the text at its first zero
        // byte, so filler after the terminator is dropped.
        receivedUser = QString::fromUtf8(plain.left(64).constData());
        receivedPassword = QString::fromUtf8(plain.mid(64).constData());
        co_return admits ? admits(receivedUser, receivedPassword)
                         : receivedUser == expectedUser && receivedPassword == expectedPassword;
    }

    static QByteArray aesDecrypt(const QByteArray &key, const QByteArray &cipher)
    {
        QByteArray out(cipher.size() + 16, '\0');
        EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
        int written = 0;
        int last = 0;
        EVP_DecryptInit_ex(context, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                           nullptr);
        // The block is exactly eight AES blocks with no padding of its own; with padding on, the
        // final step would take its last bytes for padding.
        EVP_CIPHER_CTX_set_padding(context, 0);
        EVP_DecryptUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &written,
                          reinterpret_cast<const unsigned char *>(cipher.constData()), int(cipher.size()));
        EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + written, &last);
        EVP_CIPHER_CTX_free(context);
        out.truncate(written + last);
        return out;
    }

    QTcpServer server;
    int running = 0;
};
