/*
 * Turns raw terminal output and typed characters into bounded lists of clean lines. Text gathers
 * in a pending buffer until its line ends, then passes through sanitize into the output or command
 * list, whose oldest entries drop out. The recent getters read those lists from the end.
 */
#include "features/terminal/terminal_transcript.h"

#include "core/secret_redaction.h"

#include <QRegularExpression>

namespace {

void keepLast(QStringList &list, int limit)
{
    if (list.size() > limit)
        list.remove(0, list.size() - limit);
}

// A negative limit counts as zero and gives an empty list; a limit above the size gives the whole
// list.
QStringList lastOf(const QStringList &list, int limit)
{
    return list.mid(std::max<qsizetype>(0, list.size() - std::max(0, limit)));
}

} // namespace

QString TerminalTranscript::sanitize(const QString &text)
{
    // CSI sequences; OSC strings (window titles) ended by BEL or ST; other two-byte
    // escapes; then whatever control characters are left, tab aside.
    static const QRegularExpression sequences(QStringLiteral(
        "\\x1b\\[[\\x30-\\x3f]*[\\x20-\\x2f]*[\\x40-\\x7e]|\\x1b\\][^\\x07\\x1b]*(\\x07|\\x1b\\\\)?|\\x1b[\\x20-\\x7e]?"
        "|[\\x00-\\x08\\x0a-\\x1f\\x7f]"));
    QString result = text;
    // Strips before masking, as an escape sequence inside a secret would hide it from
    // redactSecrets. CR goes too, so "10%\r20%" becomes "10%20%".
    result.remove(sequences);
    return redactSecrets(result);
}

void TerminalTranscript::appendOutputLine(const QString &raw)
{
    const QString line = sanitize(raw);
    if (line.trimmed().isEmpty())
        return;
    _outputLines.append(line);
    keepLast(_outputLines, kMaxOutputLines);
}

void TerminalTranscript::recordOutput(const QString &text)
{
    if (text.isEmpty())
        return;
    _pendingOutput += text;
    qsizetype start = 0;
    for (qsizetype lf = _pendingOutput.indexOf(QLatin1Char('\n')); lf >= 0;
         lf = _pendingOutput.indexOf(QLatin1Char('\n'), start)) {
        // Drops a CR only right before the LF: "ab\r\ncd" stores "ab" and leaves "cd" pending.
        const qsizetype end = lf > start && _pendingOutput.at(lf - 1) == QLatin1Char('\r') ? lf - 1 : lf;
        appendOutputLine(_pendingOutput.mid(start, end - start));
        start = lf + 1;
    }
    _pendingOutput.remove(0, start);
    if (_pendingOutput.size() > kMaxPendingChars) {
        appendOutputLine(_pendingOutput);
        _pendingOutput.clear();
    }
}

void TerminalTranscript::recordInput(const QString &text)
{
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (code == 8 || code == 127) {
            // A character outside the BMP is two UTF-16 units, so one backspace must remove both
            // halves.
            const bool pair = _pendingInput.size() > 1 && _pendingInput.back().isLowSurrogate();
            _pendingInput.chop(pair ? 2 : 1);
        } else if (code == 10 || code == 13) {
            const QString line = sanitize(_pendingInput).trimmed();
            _pendingInput.clear();
            if (!line.isEmpty()) {
                _commands.append(line);
                keepLast(_commands, kMaxCommands);
            }
        } else if (code > 31) {
            _pendingInput += c;
        }
    }
}

QString TerminalTranscript::pendingOutput() const
{
    return sanitize(_pendingOutput);
}

QString TerminalTranscript::recentOutput(int limit) const
{
    QStringList lines = _outputLines;
    // The unfinished line counts toward the limit: with a limit of 1 it is the only line returned.
    const QString pending = pendingOutput().trimmed();
    if (!pending.isEmpty())
        lines.append(pending);
    return lastOf(lines, limit).join(QLatin1Char('\n'));
}

QStringList TerminalTranscript::recentCommands(int limit) const
{
    return lastOf(_commands, limit);
}
