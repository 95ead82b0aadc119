#pragma once

#include <QPlainTextEdit>

class DatabaseSqlHighlighter;

// The query editor: plain text with SQL colours and a gutter of line numbers. Tab types a
// tab; Ctrl+Tab and Ctrl+Shift+Tab move the keyboard on, so the editor is no trap.
class DatabaseSqlEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DatabaseSqlEditor(QWidget *parent = nullptr);

    int gutterWidth() const;
    void paintGutter(QPaintEvent *event);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateGutter(const QRect &rect, int dy);

    QWidget *_gutter;
    DatabaseSqlHighlighter *_highlighter;
};
