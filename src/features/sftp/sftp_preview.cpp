/*
 * Classifies a file's bytes as image or binary, renders them as a hex dump, and converts text to
 * and from the form the editor shows. editable() decodes the bytes and normalises line ends; its
 * crlf flag must be handed back to savedBytes(), which reverses that step.
 */
#include "features/sftp/sftp_preview.h"

#include <QStringDecoder>

namespace sftp_preview {

namespace {

constexpr int kExamined = 512;

} // namespace

bool looksImage(const QString &name, const QByteArray &bytes)
{
    const QString lower = name.toLower();
    for (const char *extension : {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp"}) {
        if (lower.endsWith(QLatin1String(extension)))
            return true;
    }
    return bytes.size() > 4 && bytes.startsWith(QByteArray("\x89PNG", 4));
}

bool looksBinary(const QByteArray &bytes)
{
    int controls = 0;
    for (const char byte : bytes.left(kExamined)) {
        const auto value = static_cast<unsigned char>(byte);
        if (value == 0)
            return true;
        // Leaves out 9 to 13, the tab, line ends, vertical tab and form feed, so ordinary text is
        // not counted.
        if ((value >= 1 && value <= 8) || (value >= 14 && value <= 31))
            ++controls;
    }
    return controls >= 13;
}

QString hexDump(const QByteArray &bytes)
{
    QString dump;
    const qsizetype end = std::min<qsizetype>(bytes.size(), kExamined);
    for (qsizetype offset = 0; offset < end; offset += 16) {
        const QByteArray line = bytes.mid(offset, std::min<qsizetype>(16, end - offset));
        QString hex;
        QString characters;
        for (const char byte : line) {
            const auto value = static_cast<unsigned char>(byte);
            if (!hex.isEmpty())
                hex += QLatin1Char(' ');
            hex += QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
            characters += value >= 32 && value <= 126 ? QChar(value) : QLatin1Char('.');
        }
        // A full line takes 16 * 2 digits and 15 spaces, 47 characters; shorter lines are padded
        // to keep the last column aligned. The two texts go in with one arg() call, so a "%1"
        // among the file's characters is not taken for a placeholder.
        dump += QStringLiteral("%1  %2  %3\n").arg(offset, 8, 16, QLatin1Char('0')).arg(hex.leftJustified(47), characters);
    }
    return dump;
}

DecodedText decode(const QByteArray &bytes)
{
    // A byte order mark stays text, so it goes back on save; a sequence cut at the end
    // is an error, not a state kept for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    DecodedText decoded;
    decoded.text = decoder.decode(bytes);
    // Clean only when the text gives back exactly these bytes.
    decoded.clean = !decoder.hasError() && decoded.text.toUtf8() == bytes;
    return decoded;
}

EditableText editable(const QByteArray &bytes)
{
    const DecodedText decoded = decode(bytes);
    EditableText result;
    result.text = decoded.text;
    const qsizetype pairs = result.text.count(QStringLiteral("\r\n"));
    // Each "\r\n" holds one "\n", so equal counts mean no bare "\n". "a\r\nb\n" counts 1 against
    // 2: crlf stays false, and the remaining "\r" makes the text unsavable.
    result.crlf = pairs > 0 && pairs == result.text.count(QLatin1Char('\n'));
    if (result.crlf)
        result.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.savable = decoded.clean && !result.text.contains(QLatin1Char('\r'));
    return result;
}

QByteArray savedBytes(const QString &text, bool crlf)
{
    QString lines = text;
    if (crlf)
        lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return lines.toUtf8();
}

} // namespace sftp_preview
