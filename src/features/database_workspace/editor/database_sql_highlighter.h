#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <array>

// Colours SQL as it is typed: comments, string literals, quoted names ("", ``, []),
// keywords (semi-bold), numbers and parameters. A comment, literal or name that runs past a
// line's end carries over through the block state, so an edit highlights again only the
// blocks whose state changes. One that nothing closes is no literal at all: its opening
// character stays plain and what follows is coloured as if it were absent. Whether a closer
// follows comes from the position of the last closer of each kind in the document, kept
// up to date on every change.
class DatabaseSqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit DatabaseSqlHighlighter(QTextDocument *document);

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
};
