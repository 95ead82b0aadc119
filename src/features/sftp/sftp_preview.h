#pragma once

#include <QByteArray>
#include <QString>

// How the SFTP browser shows a file's bytes without transferring it.
namespace sftp_preview {

// Previews and the editor read at most this much of a remote file.
constexpr qint64 kReadLimit = 1024 * 1024;

// By the name's extension, or a PNG signature at the start.
bool looksImage(const QString &name, const QByteArray &bytes);
// A NUL, or 13 and more control characters other than tab and line ends, in the first
// 512 bytes.
bool looksBinary(const QByteArray &bytes);
// The first 512 bytes, 16 a line: offset, hexadecimal bytes, printable characters.
QString hexDump(const QByteArray &bytes);

// Bytes as UTF-8 text; `clean` is false when something did not decode (it shows as the
// replacement character), so saving the text back would change the file.
struct DecodedText {
    QString text;
    bool clean = true;
};
DecodedText decode(const QByteArray &bytes);

// A file as the editor shows it: line ends as "\n" (a file that uses "\r\n" throughout
// gets them back on save). `savable` is false when saving the unchanged text would not
// give back the same bytes: bytes that did not decode, or mixed or lone "\r" line ends.
struct EditableText {
    QString text;
    bool crlf = false;
    bool savable = true;
};
EditableText editable(const QByteArray &bytes);
QByteArray savedBytes(const QString &text, bool crlf);

} // namespace sftp_preview
