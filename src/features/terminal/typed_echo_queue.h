#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <functional>

// Typed lines whose echo is still due, matched against what the host writes in the order
// they were typed. A host that echoes shows each line's keys once it reads the line; a
// line it never shows was read with the echo off (a password, or `stty -echo`).
//
// A line typed while the host waited for it (a prompt) is echoed before the next line
// feed, or not at all. A line typed while the host was busy (behind a line not yet
// echoed, after another line in the same write, or while output ran) is read later:
// bash re-echoes it after the next prompt. Its echo is a line that ends with its keys after
// a shell's prompt ("$", "#" or "%" last: a root shell's or a container's after the line
// that starts one), after a ">" prompt only where lines were typed at one in the session,
// or after the shell's bare continuation prompt: a terminal's own echo amid the output shows
// keys before anything read them (a password typed ahead of the program that reads it
// unechoed too), and the program that read it may print it after a prompt of its own
// ("deploy> "). The host read it without showing it when a line is typed at a shell
// prompt the host wrote after it; lines no echo decides count as not echoed when too many
// wait or the session ends.
class TypedEchoQueue {
public:
    struct Line {
        QString command;
        // The keys for the transcript.
        QString record;
        // The typed characters, and those of them whose echo has not come back yet.
        QString typed;
        QString awaitingEcho;
        bool keptFromModel = false;
        // Keys the mirror cannot follow shaped it: the host may redraw its keys in another order.
        bool edited = false;
        // Typed while the host was busy: its echo may come after other output.
        bool late = false;
        // A late line whose echo came while a line ahead of it still waited.
        bool shownAhead = false;
        // Begun at a shell prompt the host wrote after the lines ahead were typed.
        bool afterPrompt = false;
    };
    using Decide = std::function<void(const Line &line, bool echoed)>;

    explicit TypedEchoQueue(Decide decide) : _decide(std::move(decide)) {}

    // A line ran. It is decided at once when nothing of it is due and nothing waits ahead.
    void add(Line line);
    // The host wrote `output`; `typing` is what of the line being typed is still to come
    // back, taken off as it does while no ended line waits.
    void noteOutput(const QString &output, QString &typing);
    // Every waiting line is decided by what came so far: the session they were typed in ended.
    void giveUp();

    // The last thing the host showed was a line feed (no cursor placed past a row's start
    // since): it is printing lines, not prompting.
    bool atLineStart() const { return _atLineStart; }
    // The host has written since the last line ran and stands after a shell prompt.
    bool atFreshPrompt() const;
    // A line begins to be typed: at a fresh prompt, that prompt is the one lines are typed at.
    void lineBegins();

private:
    QStringView beforeCursor() const;
    void shown(QChar c, QString &typing);
    void lineEnded();
    // The line the host writes starts again, with no line editor begun on it.
    void clearLine();
    // The first late line whose keys end the shown line is echoed, decided in its turn.
    void readShown(QStringView shown);
    bool shownAfterPrompt(QStringView shown, const Line &line) const;
    void applyEscape(QStringView sequence);
    void put(QStringView text);
    void decideFront(bool echoed);
    // Lines at the front that have nothing due are decided in their turn.
    void settle();

    Decide _decide;
    QList<Line> _waiting;
    // The last signs of the prompts lines were typed at; none before the first.
    QString _promptSigns;
    // The host has echoed a typed key: from now on a line it does not echo is not echoed.
    bool _echoSeen = false;
    // The keys of the last line ended before any echo was seen, watched for their echo.
    QString _echoProbe;
    bool _atLineStart = false;
    // The host wrote something since the last line was added.
    bool _outputSinceAdd = false;
    // The line the host is writing, as a terminal shows it, and the cursor's column in it.
    QString _screenLine;
    qsizetype _column = 0;
    // Where on that line the shell's line editor began (bash and zsh turn bracketed paste on
    // before their prompt); -1 when it did not.
    qsizetype _editorColumn = -1;
    // An escape sequence cut off at the end of the last output.
    QString _pendingEscape;
};
