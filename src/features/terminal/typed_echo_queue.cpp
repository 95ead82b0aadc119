#include "features/terminal/typed_echo_queue.h"

#include "features/terminal/terminal_screen_reader.h"

#include <algorithm>

namespace {

// A line longer than this keeps its end: an echo is matched at a line's end.
constexpr qsizetype kLineKept = 4096;
// Lines typed ahead that may wait for their echo; a host that shows none of them (its echo
// off) leaves the oldest not echoed rather than out of the audit.
constexpr qsizetype kMostWaiting = 8;
// An escape sequence longer than this (a huge OSC) is dropped rather than kept waiting.
constexpr qsizetype kEscapeKept = 4096;

// The index after the escape sequence that starts at `at`, or -1 when the output ends inside it.
qsizetype escapeEnd(const QString &text, qsizetype at)
{
    if (at + 1 >= text.size())
        return -1;
    const QChar kind = text[at + 1];
    if (kind == QLatin1Char('[')) {
        for (qsizetype i = at + 2; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c >= 0x40 && c <= 0x7e)
                return i + 1;
            if (c < 0x20 || c > 0x3f)
                return i;
        }
        return -1;
    }
    if (kind == QLatin1Char(']')) {
        for (qsizetype i = at + 2; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('\x07'))
                return i + 1;
            if (text[i] == QLatin1Char('\x1b')) {
                if (i + 1 >= text.size())
                    return -1;
                return text[i + 1] == QLatin1Char('\\') ? i + 2 : i;
            }
        }
        return -1;
    }
    // A character set's designation (ESC ( B) has one byte more.
    if (kind.unicode() >= 0x20 && kind.unicode() <= 0x2f)
        return at + 3 <= text.size() ? at + 3 : -1;
    return at + 2;
}

bool printable(QChar c)
{
    return c.unicode() > 31 && c.unicode() != 127;
}

// The line with trailing blanks dropped.
QStringView shownText(const QString &line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace())
        --end;
    return QStringView(line).first(end);
}

// The shown line ends with the line's keys; in any order when cursor keys moved them, which
// the mirror cannot follow. A line completion or history filled out is decided the other
// ways (a line begun at the next prompt, the session's end): a looser reading would take a
// password for shown.
bool showsEcho(QStringView shown, const TypedEchoQueue::Line &line)
{
    const QString typed = line.typed.trimmed();
    if (!line.edited)
        return shown.endsWith(typed);
    if (shown.size() < typed.size())
        return false;
    QString tail = shown.last(typed.size()).toString();
    QString keys = typed;
    std::sort(tail.begin(), tail.end());
    std::sort(keys.begin(), keys.end());
    return tail == keys;
}

// The last sign of a prompt ("$" of "bob@web:~$ "); none for text that is no prompt.
QChar promptSign(QStringView beforeKeys)
{
    if (!TerminalScreenReader::looksLikePrompt(beforeKeys.toString()))
        return {};
    const QStringView text = beforeKeys.trimmed();
    return text.isEmpty() ? QChar() : text.back();
}

// How many of `keys`, from the first, end the text before the cursor.
qsizetype echoedPart(QStringView beforeCursor, const QString &keys)
{
    for (qsizetype count = std::min(keys.size(), beforeCursor.size()); count > 0; --count) {
        if (beforeCursor.endsWith(QStringView(keys).first(count)))
            return count;
    }
    return 0;
}

// A late line's keys count only shown whole, blanks aside: output that ran while they were
// typed may hold any of them.
bool echoedSoFar(const TypedEchoQueue::Line &line)
{
    if (line.late)
        return line.shownAhead || line.typed.trimmed().isEmpty();
    return line.awaitingEcho.isEmpty();
}

} // namespace

// A late line counts as shown only where the shell shows it again after its prompt: the
// terminal's own echo of keys typed ahead shows them before anyone read them, so a password
// typed ahead of the program that reads it with the echo off stands there too, and that
// program may print it after a prompt of its own.
bool TypedEchoQueue::shownAfterPrompt(QStringView shown, const Line &line) const
{
    if (!showsEcho(shown, line))
        return false;
    const qsizetype keysAt = shown.size() - line.typed.trimmed().size();
    // The shell's line editor turned bracketed paste on where its prompt begins: what the
    // terminal echoed before it on the line is no part of the prompt.
    // A terminal of its own in between (tmux) passes the switch on after it drew the prompt:
    // then the signs below tell.
    if (_editorColumn >= 0 && _editorColumn <= keysAt
        && TerminalScreenReader::looksLikePrompt(shown.sliced(_editorColumn, keysAt - _editorColumn).toString()))
        return true;
    const QStringView prompt = shown.first(keysAt);
    const QChar sign = promptSign(prompt);
    // "$", "#" and "%" end a shell's prompt wherever the line went (a root shell, another
    // host's, a container's): a line typed ahead of the command that starts one is shown
    // there. ">" ends most programs' own ("deploy> "): it counts where lines were typed at
    // one, or bare (the shell's continuation prompt "> ").
    if (sign.isNull())
        return false;
    return sign != u'>' || _promptSigns.isEmpty() || _promptSigns.contains(sign) || prompt.trimmed().size() == 1;
}

void TypedEchoQueue::lineBegins()
{
    if (!_outputSinceAdd)
        return;
    // Null where the line is no prompt.
    const QChar sign = promptSign(beforeCursor());
    if (!sign.isNull() && !_promptSigns.contains(sign))
        _promptSigns += sign;
}

void TypedEchoQueue::clearLine()
{
    _screenLine.truncate(0);
    _editorColumn = -1;
}

void TypedEchoQueue::add(Line line)
{
    _outputSinceAdd = false;
    // Until the host has echoed a key nothing is due; a line taken as echoed before any
    // echo was seen still tells when one comes.
    if (!_echoSeen) {
        if (!line.awaitingEcho.isEmpty())
            _echoProbe = line.awaitingEcho;
        _decide(line, true);
        return;
    }
    if (!_waiting.isEmpty() && !line.late) {
        // Begun at a shell prompt the host wrote after the late lines ahead, without showing
        // them (its echo off, a program that read them): they were read unseen. Typed before
        // it answered: it waits its turn.
        if (_waiting.front().late && line.afterPrompt) {
            readShown(shownText(_screenLine));
            giveUp();
            // Its keys were not watched for while lines waited: the prompt's line has those
            // that came back so far (the rest may follow the Enter).
            if (line.edited) {
                if (!line.typed.trimmed().isEmpty() && showsEcho(shownText(_screenLine), line))
                    line.awaitingEcho.clear();
            } else {
                line.awaitingEcho.remove(0, echoedPart(beforeCursor(), line.awaitingEcho));
            }
        } else {
            line.late = true;
        }
    }
    _waiting.append(std::move(line));
    while (_waiting.size() > kMostWaiting)
        decideFront(echoedSoFar(_waiting.front()));
    settle();
}

QStringView TypedEchoQueue::beforeCursor() const
{
    return QStringView(_screenLine).first(std::min(_column, _screenLine.size()));
}

bool TypedEchoQueue::atFreshPrompt() const
{
    return _outputSinceAdd && TerminalScreenReader::looksLikePrompt(beforeCursor().toString());
}

void TypedEchoQueue::giveUp()
{
    while (!_waiting.isEmpty())
        decideFront(echoedSoFar(_waiting.front()));
}

void TypedEchoQueue::noteOutput(const QString &output, QString &typing)
{
    const QString text = _pendingEscape + output;
    _pendingEscape.clear();
    const qsizetype probeDue = _echoProbe.size();
    qsizetype from = 0;
    // Nothing waits for its echo: only the line after the last line feed matters.
    if (_waiting.isEmpty() && typing.isEmpty() && _echoProbe.isEmpty()) {
        const qsizetype lastLineFeed = text.lastIndexOf(QLatin1Char('\n'));
        if (lastLineFeed >= 0) {
            _atLineStart = _outputSinceAdd = true;
            clearLine();
            _column = 0;
            from = lastLineFeed + 1;
        }
    }
    for (qsizetype i = from; i < text.size();) {
        const QChar c = text[i];
        if (c == QLatin1Char('\x1b')) {
            const qsizetype end = escapeEnd(text, i);
            if (end < 0) {
                if (text.size() - i <= kEscapeKept)
                    _pendingEscape = text.mid(i);
                break;
            }
            applyEscape(QStringView(text).sliced(i, end - i));
            i = end;
            continue;
        }
        ++i;
        if (c == QLatin1Char('\n')) {
            _atLineStart = true;
            _outputSinceAdd = true;
            lineEnded();
        } else if (c == QLatin1Char('\r')) {
            _column = 0;
        } else if (c == QLatin1Char('\b')) {
            _column = std::max<qsizetype>(0, _column - 1);
        } else if (c == QLatin1Char('\t')) {
            _column = std::min(kLineKept, (_column / 8 + 1) * 8);
        } else if (printable(c)) {
            qsizetype end = i;
            while (end < text.size() && printable(text[end]))
                ++end;
            const QStringView run = QStringView(text).sliced(i - 1, end - i + 1);
            _atLineStart = false;
            _outputSinceAdd = true;
            put(run);
            for (const QChar shownChar : run)
                shown(shownChar, typing);
            i = end;
        }
    }
    if (!_echoSeen && _echoProbe.size() < probeDue) {
        _echoSeen = true;
        _echoProbe.clear();
    }
}

void TypedEchoQueue::shown(QChar c, QString &typing)
{
    if (_echoProbe.isEmpty() && (_waiting.isEmpty() ? typing.isEmpty() : _waiting.front().late))
        return;
    if (!_echoSeen && !_echoProbe.isEmpty() && _echoProbe.front() == c)
        _echoProbe.remove(0, 1);
    if (_waiting.isEmpty()) {
        if (!typing.isEmpty() && typing.front() == c) {
            typing.remove(0, 1);
            _echoSeen = true;
        }
        return;
    }
    // A line typed while the host waited: its keys come back in order before the next
    // line feed; any one of them for a line cursor keys shaped, which the host redraws.
    Line &head = _waiting.front();
    if (head.late || head.awaitingEcho.isEmpty() || head.awaitingEcho.front() != c)
        return;
    head.awaitingEcho.remove(0, 1);
    if (head.awaitingEcho.isEmpty() || head.edited)
        decideFront(true);
}

void TypedEchoQueue::lineEnded()
{
    _column = 0;
    if (!_waiting.isEmpty()) {
        if (!_waiting.front().late)
            decideFront(false);
        else
            readShown(shownText(_screenLine));
    }
    // Keeps its room: the next line takes it.
    clearLine();
}

void TypedEchoQueue::readShown(QStringView shown)
{
    for (qsizetype i = 0; i < _waiting.size(); ++i) {
        const Line &line = _waiting[i];
        if (!line.late || echoedSoFar(line) || !shownAfterPrompt(shown, line))
            continue;
        // Shown before a line ahead of it: that one may still show (a terminal's own echo
        // shows only the keys that came once the shell left its line editor; bash shows
        // them all again at its next prompt), so this one is decided in its turn.
        _waiting[i].shownAhead = true;
        settle();
        return;
    }
}

void TypedEchoQueue::applyEscape(QStringView sequence)
{
    if (sequence == u"\x1b[?2004h")
        _editorColumn = _column;
    if (sequence.size() < 3 || sequence[1] != QLatin1Char('[') || sequence[2] == QLatin1Char('?'))
        return;
    const QChar final = sequence.back();
    // The first parameter; a number past the line's length counts as the line's length.
    qsizetype count = 0;
    for (qsizetype i = 2; i < sequence.size() && sequence[i] >= QLatin1Char('0') && sequence[i] <= QLatin1Char('9') && count <= kLineKept; ++i)
        count = count * 10 + (sequence[i].unicode() - '0');
    const qsizetype atLeastOne = std::clamp<qsizetype>(count, 1, kLineKept);
    switch (final.unicode()) {
    case 'K': // erase in line
        if (count == 0)
            _screenLine.truncate(_column);
        else if (count == 1)
            std::fill(_screenLine.begin(), _screenLine.begin() + std::min(_column + 1, _screenLine.size()),
                      QLatin1Char(' '));
        else
            clearLine();
        break;
    case 'D':
        _column = std::max<qsizetype>(0, _column - atLeastOne);
        break;
    case 'C':
        _column = std::min(kLineKept, _column + atLeastOne);
        break;
    case 'G':
        _column = atLeastOne - 1;
        break;
    case 'P': // delete characters
        if (_column < _screenLine.size())
            _screenLine.remove(_column, atLeastOne);
        break;
    case '@': // insert blanks
        if (_column < _screenLine.size())
            _screenLine.insert(_column, QString(atLeastOne, QLatin1Char(' ')));
        break;
    case 'H': // the cursor went elsewhere on the screen, the erase of it: a line of its own
    case 'f':
        // Placed past a row's start (tmux puts it back after the prompt it redrew): the
        // host waits there, it is not printing lines.
        if (const qsizetype semicolon = sequence.indexOf(QLatin1Char(';')); semicolon > 0
            && sequence.sliced(semicolon + 1).chopped(1).toInt() > 1)
            _atLineStart = false;
        [[fallthrough]];
    case 'J':
        clearLine();
        _column = 0;
        break;
    default:
        break;
    }
}

void TypedEchoQueue::put(QStringView text)
{
    if (_column > _screenLine.size())
        _screenLine += QString(_column - _screenLine.size(), QLatin1Char(' '));
    const qsizetype overwritten = std::min(text.size(), _screenLine.size() - _column);
    _screenLine.replace(_column, overwritten, text.data(), text.size());
    _column += text.size();
    if (_screenLine.size() > kLineKept) {
        const qsizetype dropped = _screenLine.size() - kLineKept / 2;
        _screenLine.remove(0, dropped);
        _column = std::max<qsizetype>(0, _column - dropped);
    }
}

void TypedEchoQueue::decideFront(bool echoed)
{
    const Line line = _waiting.takeFirst();
    _decide(line, echoed);
    settle();
}

void TypedEchoQueue::settle()
{
    while (!_waiting.isEmpty() && echoedSoFar(_waiting.front())) {
        const Line line = _waiting.takeFirst();
        _decide(line, true);
    }
}
