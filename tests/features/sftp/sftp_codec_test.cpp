/*
 * Checks the two byte-level parts under the SFTP browser: file names that must come back byte for
 * byte, and packets that PacketWriter builds and PacketReader takes apart again.
 * completePacketLength sits between them and tells whether a buffer holds a whole packet, part of
 * one, or a length that cannot be right.
 */
#include "ssh/sftp_protocol.h"
#include "ssh/file_names.h"

#include <gtest/gtest.h>

TEST(FileNames, BytesThatAreNotUtf8SurviveTheRoundTrip)
{
    // Besides valid names these are broken in different ways: bytes that never occur in UTF-8, a
    // stray continuation byte, a cut-off sequence, an encoded surrogate and an overlong slash.
    const QByteArray samples[] = {QByteArray("plain"), QByteArray("caf\xc3\xa9"), QByteArray("\xff\xfe"), QByteArray("a\x80z"),
        QByteArray("\xc3"), QByteArray("\xed\xa0\x80"), QByteArray("\xf0\x9f\x98\x80 ok"), QByteArray("\xc0\xaf")};
    for (const QByteArray &bytes : samples)
        EXPECT_EQ(encodeFileName(decodeFileName(bytes)), bytes) << bytes.toHex().constData();
    EXPECT_EQ(decodeFileName(QByteArray("caf\xc3\xa9")), QStringLiteral("café"));
    // An overlong "/" never decodes to a slash.
    EXPECT_FALSE(decodeFileName(QByteArray("\xc0\xaf")).contains(QLatin1Char('/')));
}

TEST(SftpCodec, AttributesAndPacketsRoundTrip)
{
    sftp::Attributes attributes;
    // Needs more than 32 bits: cut to 32 it would come back as 1.
    attributes.size = 0x1'0000'0001ULL;
    attributes.uid = 1000;
    attributes.gid = 100;
    // Octal mode of a regular file with rw-r--r--, which is why isDirectory() is false below.
    attributes.permissions = 0100644;
    attributes.atime = 1;
    attributes.mtime = 2;
    const QByteArray packet = sftp::PacketWriter(sftp::Attrs).u32(7).attributes(attributes).finish();
    ASSERT_EQ(sftp::completePacketLength(packet.constData(), int(packet.size())), packet.size());
    // One byte short gives 0, meaning wait for more, as opposed to -1 for a bad length.
    EXPECT_EQ(sftp::completePacketLength(packet.constData(), int(packet.size()) - 1), 0);

    // The reader starts behind the four length bytes, at the packet type.
    sftp::PacketReader reader(packet.constData() + 4, int(packet.size()) - 4);
    EXPECT_EQ(reader.u8(), sftp::Attrs);
    EXPECT_EQ(reader.u32(), 7u);
    const sftp::Attributes back = reader.attributes();
    EXPECT_EQ(back.size, attributes.size);
    EXPECT_EQ(back.uid, attributes.uid);
    EXPECT_EQ(back.permissions, attributes.permissions);
    EXPECT_EQ(back.mtime, attributes.mtime);
    EXPECT_FALSE(back.isDirectory());
    EXPECT_TRUE(reader.atEnd());
    EXPECT_FALSE(reader.failed());

    // Only what is set is sent: owner and group, times, as pairs.
    sftp::Attributes partial;
    partial.uid = 5;
    const QByteArray empty = sftp::PacketWriter(sftp::Setstat).attributes(partial).finish();
    // Length, type and flags make 9 bytes: a uid without its gid is left out.
    EXPECT_EQ(empty.size(), 4 + 1 + 4);
}

TEST(SftpCodec, DamagedInputFailsInsteadOfReadingPastTheEnd)
{
    const QByteArray packet = sftp::PacketWriter(sftp::Name).u32(1).u32(1).string(QByteArray("file")).finish();
    sftp::PacketReader reader(packet.constData() + 4, int(packet.size()) - 4);
    reader.u8();
    reader.u32();
    reader.u32();
    EXPECT_EQ(reader.string(), QByteArray("file"));
    // The packet holds a single string, so this second read runs out of data and has to mark the
    // reader as failed.
    reader.string();
    EXPECT_TRUE(reader.failed());

    QByteArray lying = packet;
    // The length is big-endian, so this byte makes it about two billion. The answer must be -1,
    // because 0 would keep a caller waiting for data.
    lying[0] = char(0x7f);
    EXPECT_EQ(sftp::completePacketLength(lying.constData(), int(lying.size())), -1);
    QByteArray zero(4, '\0');
    EXPECT_EQ(sftp::completePacketLength(zero.constData(), 4), -1);
}
