#pragma once

#include <QByteArray>
#include <QString>

// Byte values as text: standard padded Base64 out; in, the standard or the URL-safe
// alphabet, always padded. Anything else throws FormatError.
namespace SodiumBase64 {
QString encode(const QByteArray &bytes);
QString encode(const unsigned char *bytes, std::size_t size);
QByteArray decode(const QString &text);
} // namespace SodiumBase64
