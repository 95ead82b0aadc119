#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// Version 3 of the SSH file transfer protocol: packet types, flags, and the encoding of
// requests and replies. Pure: no I/O, so the codec is tested on its own.
namespace sftp {

enum Type : quint8 {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Fstat = 8,
    Setstat = 9,
    Fsetstat = 10,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Realpath = 16,
    Stat = 17,
    Rename = 18,
    Readlink = 19,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

enum OpenFlag : quint32 { OpenRead = 0x01, OpenWrite = 0x02, OpenAppend = 0x04, OpenCreate = 0x08, OpenTruncate = 0x10, OpenExclusive = 0x20 };

enum StatusCode : quint32 {
    Ok = 0,
    Eof = 1,
    NoSuchFile = 2,
    PermissionDenied = 3,
    Failure = 4,
    BadMessage = 5,
    NoConnection = 6,
    ConnectionLost = 7,
    Unsupported = 8,
};

constexpr quint32 kAttrSize = 0x1;
constexpr quint32 kAttrUidGid = 0x2;
constexpr quint32 kAttrPermissions = 0x4;
constexpr quint32 kAttrTimes = 0x8;
constexpr quint32 kAttrExtended = 0x80000000u;

constexpr quint32 kTypeMask = 0170000;
constexpr quint32 kTypeDirectory = 0040000;
constexpr quint32 kTypeSymlink = 0120000;
constexpr quint32 kTypeRegular = 0100000;

// Packets above this are refused by OpenSSH's server; our own limit for what we accept.
constexpr int kMaxPacket = 256 * 1024;

const char *const kPosixRename = "posix-rename@openssh.com";

struct Attributes {
    std::optional<quint64> size;
    std::optional<quint32> uid;
    std::optional<quint32> gid;
    std::optional<quint32> permissions;
    std::optional<quint32> atime;
    std::optional<quint32> mtime;

    bool isDirectory() const { return permissions && (*permissions & kTypeMask) == kTypeDirectory; }
    bool isSymlink() const { return permissions && (*permissions & kTypeMask) == kTypeSymlink; }
};

struct NameEntry {
    QByteArray name;
    Attributes attributes;
};

// Builds one packet: length, type, then the fields appended in order.
class PacketWriter {
public:
    explicit PacketWriter(quint8 type);
    PacketWriter &u8(quint8 value);
    PacketWriter &u32(quint32 value);
    PacketWriter &u64(quint64 value);
    PacketWriter &string(const QByteArray &value);
    PacketWriter &string(const char *data, int size);
    PacketWriter &attributes(const Attributes &value);
    // The packet with its length filled in.
    QByteArray finish();

private:
    QByteArray _bytes;
};

// Reads fields in order; any read past the end sets failed() and yields zeros.
class PacketReader {
public:
    PacketReader(const char *data, int size) : _data(data), _size(size) {}
    quint8 u8();
    quint32 u32();
    quint64 u64();
    QByteArray string();
    // The string's bytes without copying them; valid while the buffer is.
    std::pair<const char *, int> stringView();
    Attributes attributes();
    bool atEnd() const { return _at >= _size; }
    bool failed() const { return _failed; }

private:
    bool take(int count);
    const char *_data;
    int _size;
    int _at = 0;
    bool _failed = false;
};

// Length of the complete packet at the start of `buffer` (length field included), 0
// when more bytes are needed, -1 when the length is out of bounds.
int completePacketLength(const char *buffer, int available);

// The protocol's standard text of a status code, for servers that send none.
QString statusText(quint32 code);

} // namespace sftp
