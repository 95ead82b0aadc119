/*
 * Encodes and decodes SFTP packets: a big-endian length, a type byte, then the fields. The writer
 * appends to one buffer with room left for the length, which finish fills in last. The reader
 * moves a position through memory it does not own and remembers a failed bounds check.
 * completePacketLength finds where a packet in a byte stream ends, before a reader is set on it.
 */
#include "ssh/sftp_protocol.h"

#include <QtEndian>

namespace sftp {

PacketWriter::PacketWriter(quint8 type)
{
    _bytes.reserve(64);
    _bytes.append(4, '\0');
    _bytes.append(char(type));
}

PacketWriter &PacketWriter::u8(quint8 value)
{
    _bytes.append(char(value));
    return *this;
}

PacketWriter &PacketWriter::u32(quint32 value)
{
    char raw[4];
    qToBigEndian(value, raw);
    _bytes.append(raw, 4);
    return *this;
}

PacketWriter &PacketWriter::u64(quint64 value)
{
    char raw[8];
    qToBigEndian(value, raw);
    _bytes.append(raw, 8);
    return *this;
}

PacketWriter &PacketWriter::string(const QByteArray &value)
{
    return string(value.constData(), int(value.size()));
}

PacketWriter &PacketWriter::string(const char *data, int size)
{
    // The size goes first: "ab" becomes 00 00 00 02 61 62.
    u32(quint32(size));
    _bytes.append(data, size);
    return *this;
}

PacketWriter &PacketWriter::attributes(const Attributes &value)
{
    // The flags precede the fields and tell the receiver which ones follow, so the order below is
    // fixed. A uid without a gid sets no flag and is dropped.
    quint32 flags = 0;
    if (value.size)
        flags |= kAttrSize;
    if (value.uid && value.gid)
        flags |= kAttrUidGid;
    if (value.permissions)
        flags |= kAttrPermissions;
    if (value.atime && value.mtime)
        flags |= kAttrTimes;
    u32(flags);
    if (flags & kAttrSize)
        u64(*value.size);
    if (flags & kAttrUidGid)
        u32(*value.uid).u32(*value.gid);
    if (flags & kAttrPermissions)
        u32(*value.permissions);
    if (flags & kAttrTimes)
        u32(*value.atime).u32(*value.mtime);
    return *this;
}

QByteArray PacketWriter::finish()
{
    // The length does not count its own 4 bytes: an INIT packet of 9 bytes carries 5.
    qToBigEndian(quint32(_bytes.size() - 4), _bytes.data());
    return _bytes;
}

bool PacketReader::take(int count)
{
    // Compared by subtraction because `_at + count` could overflow. The failure is not reset, so
    // later reads fail too, even if they would fit.
    if (_failed || count < 0 || _size - _at < count) {
        _failed = true;
        return false;
    }
    return true;
}

quint8 PacketReader::u8()
{
    if (!take(1))
        return 0;
    return quint8(_data[_at++]);
}

quint32 PacketReader::u32()
{
    if (!take(4))
        return 0;
    const quint32 value = qFromBigEndian<quint32>(_data + _at);
    _at += 4;
    return value;
}

quint64 PacketReader::u64()
{
    if (!take(8))
        return 0;
    const quint64 value = qFromBigEndian<quint64>(_data + _at);
    _at += 8;
    return value;
}

std::pair<const char *, int> PacketReader::stringView()
{
    const quint32 length = u32();
    // The limit is tested before the cast, as a length above the int range would turn negative.
    if (length > quint32(kMaxPacket) || !take(int(length)))
        return {nullptr, 0};
    const char *start = _data + _at;
    _at += int(length);
    return {start, int(length)};
}

QByteArray PacketReader::string()
{
    const auto [data, size] = stringView();
    return data ? QByteArray(data, size) : QByteArray();
}

Attributes PacketReader::attributes()
{
    Attributes value;
    const quint32 flags = u32();
    if (flags & kAttrSize)
        value.size = u64();
    if (flags & kAttrUidGid) {
        value.uid = u32();
        value.gid = u32();
    }
    if (flags & kAttrPermissions)
        value.permissions = u32();
    if (flags & kAttrTimes) {
        value.atime = u32();
        value.mtime = u32();
    }
    // Extensions are read only to move past them, so that the next field starts in the right
    // place; the loop stops at a failed read, whatever the count says.
    if (flags & kAttrExtended) {
        const quint32 count = u32();
        for (quint32 i = 0; i < count && !_failed; ++i) {
            stringView();
            stringView();
        }
    }
    return value;
}

int completePacketLength(const char *buffer, int available)
{
    if (available < 4)
        return 0;
    const quint32 length = qFromBigEndian<quint32>(buffer);
    // A packet has at least its type byte. The upper bound also keeps the cast and the addition
    // below within int.
    if (length < 1 || length > quint32(kMaxPacket))
        return -1;
    // With length 5, 9 available bytes return 9 and 8 return 0.
    return available - 4 >= int(length) ? int(length) + 4 : 0;
}

QString statusText(quint32 code)
{
    switch (code) {
    case Ok:
        return QStringLiteral("Success");
    case Eof:
        return QStringLiteral("End of file");
    case NoSuchFile:
        return QStringLiteral("No such file");
    case PermissionDenied:
        return QStringLiteral("Permission denied");
    case Failure:
        return QStringLiteral("Failure");
    case BadMessage:
        return QStringLiteral("Bad message");
    case NoConnection:
        return QStringLiteral("No connection");
    case ConnectionLost:
        return QStringLiteral("Connection lost");
    case Unsupported:
        return QStringLiteral("Operation unsupported");
    default:
        return QStringLiteral("Unknown status %1").arg(code);
    }
}

} // namespace sftp
