#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QTextCharFormat>

#include <array>

// Colours SQL as it is typed: comments, string literals, quoted names ("", ``, []),
// keywords (semi-bold), numbers and parameters. A comment, literal or name that runs past a
// line's end carries over through the block state, so an edit highlights again only the
// blocks whose state changes. One that nothing closes is no literal at all: its opening
// character stays plain and what follows is coloured as if it were absent. Whether a closer
// follows comes from the position of the last closer of each kind in the document, kept
// up to date on every change. A change whose colours run on past its own lines (a quote
// typed at the top of a long script) is coloured in slices of a few milliseconds per turn of
// the event loop, so no keystroke holds the UI thread longer than a frame.
class DatabaseSqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit DatabaseSqlHighlighter(QTextDocument *document);

    // Time for the colouring in one turn of the event loop.
    static constexpr int kSliceMs = 3;
    // Whether colours of an earlier change are still being brought up to date.
    bool catchingUp() const { return !_resumeAt.isEmpty(); }

    enum State { Plain = 0, InBlockComment, InSingleQuote, InDoubleQuote, InBackQuote, InBracket };

    static const QColor kCommentColor;
    static const QColor kStringColor;
    static const QColor kQuotedNameColor;
    static const QColor kNumberColor;
    static const QColor kParameterColor;
    static const QColor kKeywordColor;

protected:
    void highlightBlock(const QString &text) override;

private:
    // The closers whose last position is kept: ' " ` ] */ (in State order, less Plain).
    static constexpr int kClosers = 5;

    void noteChange(int position, int removed, int added);
    // Ends the block with its state; past the slice's time a run beyond the change stops here
    // (the block keeps its old state) and goes on from it on the next turn.
    void finishBlock(int state);
    bool sliceSpent() const;
    void resume();
    void followChange();
    void findLastCloser(int closer, int before);
    bool closedLater(int closer, int openerPosition) const;
    // Runs on from `at` inside what `state` opened in the block at document position `base`;
    // answers whether it reaches the line's end.
    bool runsOn(const QString &text, int base, int state, qsizetype &at) const;

    QTextCharFormat _keyword;
    QTextCharFormat _number;
    QTextCharFormat _string;
    QTextCharFormat _quotedName;
    QTextCharFormat _comment;
    QTextCharFormat _parameter;
    std::array<int, kClosers> _last{};
    // What the change being handled did to each closer's last position: where it was (in
    // the new text, -1 for none) when it moved other than with the text.
    std::array<std::optional<int>, kClosers> _moved{};
    std::pair<int, int> _changed{};
    // Qt colours every block up to here unasked; only a block at or past it may stop a run.
    int _rangeEnd = 0;
    QElapsedTimer _slice;
    bool _resumeScheduled = false;
    // Where stopped runs go on, in the order they stopped.
    QList<QTextCursor> _resumeAt;
};
