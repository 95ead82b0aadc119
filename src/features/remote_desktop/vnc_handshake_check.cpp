/*
 * Plays the client's side of a VNC sign-in up to the server's verdict and turns the outcome into
 * one check result. The steps run strictly in sequence on one socket, since each reply tells how
 * many bytes come next or which branch to take. Helpers signal trouble by throwing, and run
 * catches that in one place, closes the socket and words the failure. The crypto itself is left to
 * vnc_crypto.
 */
#include "features/remote_desktop/vnc_handshake_check.h"

#include "core/errors.h"
#include "features/remote_desktop/connection_failure.h"
#include "features/remote_desktop/socket_reader.h"
#include "features/remote_desktop/vnc_crypto.h"
#include "core/failure_kind.h"
#include "l10n/localization_scope.h"

#include <QRegularExpression>
#include <QTcpSocket>

namespace {

constexpr quint8 kNone = 1;
constexpr quint8 kVncAuth = 2;
constexpr quint8 kAppleDh = 30;
// Upper bound in bytes for a server's error text, checked before the read so that the server's
// length field cannot ask for gigabytes.
constexpr quint32 kMaxReason = 4096;

// Reads a 32-bit length and then that many bytes of UTF-8. A length of 0 gives an empty string
// without another read.
QCoro::Task<QString> readReason(SocketReader &reader)
{
    const quint32 length = co_await reader.readUint32();
    if (length == 0)
        co_return QString();
    if (length > kMaxReason)
        throw StateError(FailureKind::RdVncInvalidReply, QStringLiteral("The VNC server returned an invalid error."));
    const QByteArray reason = co_await reader.read(length);
    co_return QString::fromUtf8(reason);
}

// Returns 0 when nothing offered fits, which the caller treats as a failure. An explicit setting
// never falls back to another type, while an unknown setting chooses automatically. For an offer
// of 2 and 30, a user name selects 30 and no user name selects 2. An offer of only 1 together with
// a user name gives 0, so a sign-in that was asked for is not passed over silently.
quint8 chooseType(const QByteArray &offered, const QString &security, const QString &username)
{
    const auto has = [&offered](quint8 type) { return offered.contains(char(type)); };
    if (security == QLatin1String("none"))
        return has(kNone) ? kNone : 0;
    if (security == QLatin1String("vnc-auth"))
        return has(kVncAuth) ? kVncAuth : 0;
    if (!username.isEmpty())
        return has(kAppleDh) ? kAppleDh : has(kVncAuth) ? kVncAuth : 0;
    return has(kVncAuth) ? kVncAuth : has(kNone) ? kNone : 0;
}

void send(QTcpSocket &socket, const QByteArray &bytes)
{
    socket.write(bytes);
    socket.flush();
}

// Takes references across its suspensions, so the caller must await it while the socket, the
// reader and the password are alive, as run does.
QCoro::Task<> authenticateVncPassword(QTcpSocket &socket, SocketReader &reader, const QString &password)
{
    const QByteArray challenge = co_await reader.read(16);
    QByteArray response = vnc_crypto::challengeResponse(challenge, password);
    send(socket, response);
    vnc_crypto::wipe(response);
}

QCoro::Task<> authenticateAppleDh(QTcpSocket &socket, SocketReader &reader, const QString &username,
                                  const QString &password)
{
    const QByteArray header = co_await reader.read(4);
    const QByteArray generator = header.left(2);
    // Big-endian: the bytes 01 00 give 256. The quint8 casts keep a byte of 0x80 or more from
    // turning negative where char is signed.
    const int keyLength = (quint8(header[2]) << 8) | quint8(header[3]);
    if (keyLength < 128 || keyLength > 1024)
        throw StateError(FailureKind::RdVncInvalidReply, QStringLiteral("The VNC server returned an invalid DH key."));
    const QByteArray prime = co_await reader.read(keyLength);
    const QByteArray serverKey = co_await reader.read(keyLength);
    QByteArray user = username.toUtf8();
    QByteArray secret = password.toUtf8();
    // Counted in UTF-8 bytes, not characters. Each field of the block has 64 bytes and needs one
    // for the closing zero, so 63 is the longest that fits.
    if (user.size() >= 64 || secret.size() >= 64) {
        vnc_crypto::wipe(secret);
        throw StateError(FailureKind::RdVncCredentialsTooLong,
                             QStringLiteral("VNC usernames and passwords must be shorter than 64 bytes."));
    }
    QByteArray privateKey = vnc_crypto::randomBytes(keyLength);
    // The server reaches the same number from its own private key and the public key sent below.
    // Its MD5 is 16 bytes, just what AES-128 takes as key.
    QByteArray shared = vnc_crypto::modularPower(serverKey, privateKey, prime, keyLength);
    const QByteArray publicKey = vnc_crypto::modularPower(generator, privateKey, prime, keyLength);
    QByteArray aesKey = vnc_crypto::md5(shared);
    // Random filling hides how long the two strings are. The user name starts at 0 and the
    // password at 64, and each replace swaps equal lengths, so the block stays 128 bytes, eight
    // whole AES blocks.
    QByteArray block = vnc_crypto::randomBytes(128);
    block.replace(0, user.size() + 1, user + '\0');
    block.replace(64, secret.size() + 1, secret + '\0');
    QByteArray encrypted = vnc_crypto::aes128Ecb(aesKey, block);
    for (QByteArray *wiped : {&secret, &privateKey, &shared, &aesKey, &block})
        vnc_crypto::wipe(*wiped);
    // The encrypted block comes first, then the public key: 128 + 256 bytes for a 256-byte key
    // length.
    send(socket, encrypted + publicKey);
}

} // namespace

// The strings are taken by value because the coroutine may still use them after the caller's own
// have gone.
QCoro::Task<RemoteDesktopTestCheck> vnc_handshake_check::run(QString host, int port, QString password,
                                                             QString security, QString username, int timeoutMs)
{
    const QString name = QStringLiteral("VNC service");
    QTcpSocket socket;
    SocketReader reader(socket, timeoutMs);
    try {
        co_await connection_failure::connect(socket, host, port, timeoutMs);
        const QString banner = QString::fromLatin1(co_await reader.read(12));
        static const QRegularExpression bannerPattern(QStringLiteral("^RFB \\d{3}\\.\\d{3}\\n$"));
        if (!bannerPattern.match(banner).hasMatch())
            throw StateError(FailureKind::RdNoVncBanner, QStringLiteral("The endpoint did not return a VNC banner."));
        // The answer is 3.8 whatever version the banner names. The rest relies on that form: a
        // counted list of types, a result even for None, and a reason after a failure.
        send(socket, QByteArrayLiteral("RFB 003.008\n"));
        const QByteArray count = co_await reader.read(1);
        // A count of 0 means refusal, and a reason follows in place of the list.
        if (quint8(count[0]) == 0) {
            const QString reason = co_await readReason(reader);
            throw StateError(FailureKind::RdVncServerRefused,
                             QStringLiteral("The VNC server refused the connection: ") + reason,
                             {}, reason);
        }
        const QByteArray offered = co_await reader.read(quint8(count[0]));
        const quint8 type = chooseType(offered, security.trimmed().toLower(), username.trimmed());
        if (type == 0)
            throw StateError(FailureKind::RdVncMethodNotOffered, QStringLiteral("The server does not offer the selected VNC authentication method."));
        // Checked before the type is sent, so an empty password never reaches the server as a
        // sign-in attempt.
        if (type != kNone && password.isEmpty())
            throw StateError(FailureKind::RdVncNeedsPassword, QStringLiteral("Enter the VNC password before testing authentication."));
        send(socket, QByteArray(1, char(type)));
        if (type == kAppleDh)
            co_await authenticateAppleDh(socket, reader, username.trimmed(), password);
        else if (type == kVncAuth)
            co_await authenticateVncPassword(socket, reader, password);
        const quint32 result = co_await reader.readUint32();
        // Anything but 0 is a rejection. The server's own reason is preferred, and the fixed
        // sentence stands in when it is empty.
        if (result != 0) {
            const QString reason = co_await readReason(reader);
            throw StateError(FailureKind::RdVncRejectedCredentials,
                             reason.isEmpty() ? QStringLiteral("The VNC server rejected these credentials.") : reason, {}, reason);
        }
        socket.abort();
        // Positions 4 to 10 of the banner are the version, "003.008" in "RFB 003.008".
        co_return RemoteDesktopTestCheck{
            name, true, l10n().vncAuthenticatedOn(banner.mid(4, 7), host + QLatin1Char(':') + QString::number(port))};
    } catch (const std::exception &failure) {
        socket.abort();
        co_return RemoteDesktopTestCheck{
            name, false, l10n().vncCheckCredentials(QString::number(port), connection_failure::friendly(failure))};
    }
}
