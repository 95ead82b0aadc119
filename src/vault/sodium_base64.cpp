/*
 * Converts bytes to padded Base64 and back through libsodium. Decoding first rewrites URL-safe
 * letters, so a text that mixes both alphabets is accepted too.
 */
#include "vault/sodium_base64.h"

#include "core/failure_kind.h"
#include "core/errors.h"

#include <sodium.h>

namespace SodiumBase64 {

QString encode(const unsigned char *bytes, std::size_t size)
{
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The macro counts the terminating zero: 3 bytes need 5 characters here, and 4 are left after
    // the chop.
    QByteArray text(qsizetype(sodium_base64_ENCODED_LEN(size, variant)), Qt::Uninitialized);
    sodium_bin2base64(text.data(), std::size_t(text.size()), bytes, size, variant);
    text.chop(1); // the terminating zero
    return QString::fromLatin1(text);
}

QString encode(const QByteArray &bytes)
{
    return encode(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
}

QByteArray decode(const QString &text)
{
    QByteArray input = text.toLatin1(); // characters outside Latin-1 become '?' and fail
    // One alphabet for the decoder: the URL-safe letters map onto the standard ones.
    for (char &c : input) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    // Four characters give at most 3 bytes, so 8 characters get 9 bytes of room for at most 6. An
    // empty text decodes to an empty array.
    QByteArray bytes(input.size() / 4 * 3 + 3, Qt::Uninitialized);
    std::size_t length = 0;
    // With no characters to ignore and no end pointer, whitespace or anything left after the
    // Base64 makes the decoder fail.
    if (input.size() % 4 != 0
        || sodium_base642bin(reinterpret_cast<unsigned char *>(bytes.data()), std::size_t(bytes.size()),
                             input.constData(), std::size_t(input.size()), nullptr, &length, nullptr,
                             sodium_base64_VARIANT_ORIGINAL) != 0)
        throw FormatError(FailureKind::VaultItemInvalid, QStringLiteral("Invalid Base64 format."));
    bytes.resize(qsizetype(length));
    return bytes;
}

} // namespace SodiumBase64
