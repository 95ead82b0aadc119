#pragma once

#include <QPlainTextEdit>

class DatabaseSqlHighlighter;

// The query editor: plain text with SQL colours and a gutter of line numbers.
class DatabaseSqlEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DatabaseSqlEditor(QWidget *parent = nullptr);

    int gutterWidth() const;
    void paintGutter(QPaintEvent *event);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateGutter(const QRect &rect, int dy);

    QWidget *_gutter;
    DatabaseSqlHighlighter *_highlighter;
};
