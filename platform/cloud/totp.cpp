/*
 * Makes and checks one-time codes from a shared secret and the number of a 30-second step.
 * matchingStep recomputes code() for the steps around the given time, while the base32 pair turns
 * a secret into typeable text and back. Nothing is stored here: the caller gets the matched step
 * and must remember it to refuse a code used twice.
 */
#include "totp.h"

#include <QMessageAuthenticationCode>
#include <sodium.h>

namespace totp {

QByteArray newSecret()
{
    QByteArray secret(20, Qt::Uninitialized);
    randombytes_buf(secret.data(), static_cast<size_t>(secret.size()));
    return secret;
}

QString toBase32(const QByteArray &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | static_cast<quint8>(byte);
        bits += 8;
        while (bits >= 5) {
            out.append(QLatin1Char(alphabet[(buffer >> (bits - 5)) & 31]));
            bits -= 5;
        }
    }
    // Left-over bits are filled with zeros on the right: the byte 0xFF gives 11111, "7", and then
    // 111 becomes 11100, "4".
    if (bits > 0)
        out.append(QLatin1Char(alphabet[(buffer << (5 - bits)) & 31]));
    return out;
}

QByteArray fromBase32(const QString &text)
{
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text.toUpper()) {
        int value;
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            value = c.unicode() - 'A';
        else if (c >= QLatin1Char('2') && c <= QLatin1Char('7'))
            value = c.unicode() - '2' + 26;
        else if (c == QLatin1Char(' ') || c == QLatin1Char('='))
            continue;
        else
            return {};
        buffer = (buffer << 5) | static_cast<quint32>(value);
        bits += 5;
        if (bits >= 8) {
            out.append(static_cast<char>((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    // Left-over bits short of a byte are dropped: "74" carries ten bits, gives 0xFF and loses two.
    return out;
}

QString code(const QByteArray &secret, qint64 step, int digits)
{
    QByteArray counter(8, '\0');
    for (int i = 7; i >= 0; --i) {
        counter[i] = static_cast<char>(step & 0xff);
        step >>= 8;
    }
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, secret, QCryptographicHash::Sha1);
    // The offset is 0 to 15, so offset + 3 is at most 18, inside the 20 bytes of a SHA-1 result.
    const int offset = mac.at(mac.size() - 1) & 0x0f;
    const quint32 binary = (static_cast<quint32>(mac.at(offset) & 0x7f) << 24)
        | (static_cast<quint32>(static_cast<quint8>(mac.at(offset + 1))) << 16)
        | (static_cast<quint32>(static_cast<quint8>(mac.at(offset + 2))) << 8)
        | static_cast<quint32>(static_cast<quint8>(mac.at(offset + 3)));
    quint32 modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    // Leading zeros are part of the code: 1200034567 gives "034567" for six digits.
    return QStringLiteral("%1").arg(binary % modulus, digits, 10, QLatin1Char('0'));
}

std::optional<qint64> matchingStep(const QByteArray &secret, const QString &given, qint64 unixSeconds)
{
    const QByteArray typed = given.trimmed().toLatin1();
    // The comparison below reads six bytes from both sides, so any other length must stop here.
    if (typed.size() != 6)
        return std::nullopt;
    // At 100 seconds this is 3, and the codes of steps 2, 3 and 4 are accepted.
    const qint64 now = unixSeconds / kStepSeconds;
    for (qint64 step = now - 1; step <= now + 1; ++step) {
        const QByteArray expected = code(secret, step).toLatin1();
        if (sodium_memcmp(expected.constData(), typed.constData(), 6) == 0)
            return step;
    }
    return std::nullopt;
}

} // namespace totp
