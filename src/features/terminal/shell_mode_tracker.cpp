#include "features/terminal/shell_mode_tracker.h"

#include <QRegularExpression>

namespace {
// Long enough for the longest sequence we look for, so one cut in two is seen whole.
constexpr int kTrackerTail = 24;
} // namespace

void ShellModeTracker::feed(const QString &output)
{
    const QString text = _tail + output;
    static const QRegularExpression sequence(
        QStringLiteral("\\x1b\\[\\?((?:\\d+;)*)2004((?:;\\d+)*)([hl])|\\x1b\\]133;([ABCD])"));
    QRegularExpressionMatchIterator it = sequence.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength(3))
            _bracketedPaste = match.captured(3) == QLatin1String("h");
        else
            _mark = match.captured(4).at(0);
    }
    _tail = text.right(kTrackerTail);
    // A sequence kept whole in the tail would be counted twice: keep only from its last ESC
    // when that ESC starts something not yet complete.
    const qsizetype esc = _tail.lastIndexOf(QChar(0x1b));
    _tail = esc < 0 ? QString() : _tail.mid(esc);
    if (sequence.match(_tail).hasMatch())
        _tail.clear();
}

bool ShellModeTracker::atPromptByMarks() const
{
    return !_mark || *_mark == QLatin1Char('A') || *_mark == QLatin1Char('B');
}
