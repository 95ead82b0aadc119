/*
 * Converts file names between raw bytes and QString so that a decoded name encodes back to the
 * same bytes. Decoding takes one valid UTF-8 sequence at a time and escapes a single byte where
 * there is none. Encoding walks the UTF-16 units and reverses both cases, so the two functions
 * must change together.
 */
#include "ssh/file_names.h"

namespace {

// Length of the valid UTF-8 sequence at `at`, or 0 when it is not one (overlong forms,
// surrogates and code points above U+10FFFF are not valid).
int validSequence(const unsigned char *bytes, int at, int size, char32_t &codePoint)
{
    const unsigned char lead = bytes[at];
    int length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read; a sequence cut off by the end of the name is
    // escaped byte by byte.
    if (at + length > size)
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = bytes[at + i];
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // The bytes C0 80 give 0, below the two-byte minimum of 0x80; accepting them would encode back
    // as the single byte 00.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

} // namespace

QString decodeFileName(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int size = int(bytes.size());
    QString name;
    name.reserve(size);
    for (int at = 0; at < size;) {
        char32_t codePoint = 0;
        const int length = validSequence(data, at, size, codePoint);
        if (length == 0) {
            // ASCII always decodes, so the byte is 0x80 or more and the unit lands in U+DC80 to
            // U+DCFF: 0xFF becomes U+DCFF.
            name.append(QChar(char16_t(0xDC00 + data[at])));
            ++at;
            continue;
        }
        name.append(QString::fromUcs4(&codePoint, 1));
        at += length;
    }
    return name;
}

QByteArray encodeFileName(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    const int size = int(name.size());
    for (int i = 0; i < size; ++i) {
        const char16_t unit = name.at(i).unicode();
        if (unit >= 0xDC80 && unit <= 0xDCFF && !(i > 0 && QChar::isHighSurrogate(name.at(i - 1).unicode()))) {
            bytes.append(char(unit - 0xDC00));
            continue;
        }
        int length = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(name.at(i + 1).unicode()))
            length = 2;
        // A surrogate pair must be converted as a whole, since a half alone has no UTF-8 form.
        bytes.append(QStringView(name).mid(i, length).toUtf8());
        i += length - 1;
    }
    return bytes;
}
