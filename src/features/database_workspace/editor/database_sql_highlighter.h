#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// Colours SQL as it is typed: keywords, numbers, quoted text and comments. A block
// comment or a string that runs past a line's end carries over through the block state,
// so only the edited block and those whose state changes are highlighted again.
class DatabaseSqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit DatabaseSqlHighlighter(QTextDocument *document);

    enum State { Plain = 0, InBlockComment = 1, InSingleQuote = 2, InDoubleQuote = 3 };

protected:
    void highlightBlock(const QString &text) override;

private:
    QTextCharFormat _keyword;
    QTextCharFormat _number;
    QTextCharFormat _string;
    QTextCharFormat _comment;
};
