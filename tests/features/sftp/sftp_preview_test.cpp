/*
 * Checks the helpers that decide how a remote file is previewed: as an image, as a hex dump or as
 * editable text, and the text shown for the transfer history. Most tests are tables of inputs
 * placed on both sides of a limit. The editing test also sends the text back through savedBytes,
 * since a file may be offered for saving only if an unedited save reproduces its bytes.
 */
#include "features/sftp/sftp_preview.h"
#include "features/sftp/sftp_transfer_record.h"
#include "shown_texts.h"

#include <gtest/gtest.h>

using namespace sftp_preview;

TEST(SftpPreview, ImageByNameOrSignature)
{
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    struct Case {
        const char *name;
        QByteArray bytes;
        bool image;
    };
    // An image extension is enough in any letter case, even over plain text or no content. Without
    // one the signature decides, and "png" with no dot is a name, not an extension.
    const Case cases[] = {
        {"photo.PNG", "plain text", true},   {"a.jpeg", {}, true},         {"a.webp", {}, true},
        {"noext", png, true},                {"noext", png.left(4), false}, // exactly 4 bytes: not enough
        {"notes.txt", "GIF89a", false},      {"png", {}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(looksImage(QString::fromUtf8(c.name), c.bytes), c.image) << c.name;
}

TEST(SftpPreview, BinaryByNulOrControlCount)
{
    const QByteArray text(500, 'a');
    EXPECT_FALSE(looksBinary({}));
    EXPECT_FALSE(looksBinary(text));
    // The length is given because a plain C string would end at the NUL: ten characters and the
    // NUL make 11.
    EXPECT_TRUE(looksBinary(QByteArray("utf-8 text\0", 11)));
    // Twelve escapes are text (colour codes), thirteen are not.
    QByteArray escapes = text;
    for (int i = 0; i < 12; ++i)
        escapes[i * 10] = '\x1b';
    EXPECT_FALSE(looksBinary(escapes));
    // The thirteenth control byte sits at the last index, so the scan has to reach the end of the
    // data.
    escapes[499] = '\x1b';
    EXPECT_TRUE(looksBinary(escapes));
    // Tab, line ends, form feed and bytes from 127 up never count; past 512 nothing does.
    EXPECT_FALSE(looksBinary(QByteArray(100, '\t') + QByteArray(100, '\r') + QByteArray(100, '\x0c') + QByteArray(100, '\x7f') + QByteArray(100, '\xff')));
    EXPECT_FALSE(looksBinary(QByteArray(512, 'x') + QByteArray(20, '\0')));
}

TEST(SftpPreview, HexDumpOfTheFirst512Bytes)
{
    // 16 printable bytes fill one row and 4 more start a second, short one. The explicit length
    // keeps the leading NUL.
    const QByteArray bytes = QByteArray("Hello, hex dump!") + QByteArray("\x00\x01~\x7f", 4);
    const QString dump = hexDump(bytes);
    const QStringList lines = dump.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3); // two lines and the last line feed
    EXPECT_EQ(lines[0], QStringLiteral("00000000  48 65 6c 6c 6f 2c 20 68 65 78 20 64 75 6d 70 21  Hello, hex dump!"));
    // A full hex column is 16 * 3 - 1 = 47 characters wide and four bytes take 11, so 36 spaces
    // keep the text column aligned. Only "~" is printable here; the others show as dots.
    EXPECT_EQ(lines[1], QStringLiteral("00000010  00 01 7e 7f") + QString(47 - 11, QLatin1Char(' ')) + QStringLiteral("  ..~."));
    EXPECT_TRUE(lines[2].isEmpty());
    // Of 2000 bytes the first 512 are shown, 16 to a row: 32 rows, each with its line feed.
    EXPECT_EQ(hexDump(QByteArray(2000, 'z')).count(QLatin1Char('\n')), 32);
    EXPECT_TRUE(hexDump({}).isEmpty());
}

TEST(SftpPreview, EditableTextSavesOnlyWhatGoesBackByteForByte)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool savable;
        bool crlf;
    };
    // One crlf flag has to describe all line ends, so mixed ones and lone carriage returns cannot
    // be restored, nor can bytes that are not valid UTF-8. The no-break space literal is split
    // because "b" would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"unix lines", "a\nb\n", true, false},
        {"windows lines", "a\r\nb\r\n", true, true},
        {"mixed lines", "a\r\nb\n", false, false},
        {"old mac line", "a\rb", false, false},
        {"latin-1 byte", "caf\xe9\n", false, false},
        {"cut utf-8 sequence", "caf\xc3", false, false},
        {"byte order mark", "\xef\xbb\xbfkey=1\n", true, false},
        {"no-break space", "a\xc2\xa0" "b", true, false},
        {"empty", "", true, false},
    };
    for (const Case &c : cases) {
        const EditableText text = editable(c.bytes);
        EXPECT_EQ(text.savable, c.savable) << c.name;
        EXPECT_EQ(text.crlf, c.crlf) << c.name;
        // When the flag is set, the text itself holds plain line feeds; a leftover carriage return
        // would be doubled on saving.
        EXPECT_FALSE(text.crlf && text.text.contains(QLatin1Char('\r'))) << c.name;
        if (c.savable) {
            EXPECT_EQ(savedBytes(text.text, text.crlf), c.bytes) << c.name << " goes back unchanged";
        }
    }
    // An edited Windows file keeps its line ends.
    EXPECT_EQ(savedBytes(QStringLiteral("a\nnew\n"), true), QByteArray("a\r\nnew\r\n"));
}

TEST(SftpPreview, HistoryText)
{
    EXPECT_EQ(sftpHistoryText({}), QStringLiteral("No transfer history yet."));
    SftpTransferRecord done{QStringLiteral("upload"), QStringLiteral("a.txt"), QStringLiteral("/l/a.txt"), QStringLiteral("/r/a.txt"),
        QStringLiteral("Done"), 2048, QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3, 42)), std::nullopt};
    SftpTransferRecord failed = done;
    failed.status = QStringLiteral("Failed");
    failed.direction = QStringLiteral("download");
    failed.bytes = 12;
    failed.error = QStringLiteral("Permission denied");
    // Records keep the order given, with a blank line between them. The error line appears only
    // where an error is set, and the milliseconds are not shown.
    EXPECT_EQ(sftpHistoryText({failed, done}),
        QStringLiteral("3/7/2025 09:05:03 · Failed · Download · a.txt · 12 B\n/l/a.txt -> /r/a.txt\nPermission denied\n\n"
                       "3/7/2025 09:05:03 · Done · Upload · a.txt · 2.0 KB\n/l/a.txt -> /r/a.txt"));
    // The stored English words and the time are shown in the user's language; the peer's error stays as it came.
    const LanguageSwitch german(QLocale(QLocale::German));
    EXPECT_EQ(sftpHistoryText({failed, done}),
        QStringLiteral("07.03.2025 09:05:03 · Fehlgeschlagen · Herunterladen · a.txt · 12 B\n/l/a.txt -> /r/a.txt\nPermission denied\n\n"
                       "07.03.2025 09:05:03 · Fertig · Hochladen · a.txt · 2,0 KB\n/l/a.txt -> /r/a.txt"));
}
