#pragma once

#include <QPlainTextEdit>
#include <QStringList>

class DatabaseSqlHighlighter;

// The query editor: plain text with SQL colours, a gutter of line numbers, and completion
// on Ctrl+Space (Cmd+Space on macOS) from the keywords and the schema's names. Tab types a
// tab; Ctrl+Tab and Ctrl+Shift+Tab move the keyboard on, so the editor is no trap.
class DatabaseSqlEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kGutterWidth = 48;

    explicit DatabaseSqlEditor(QWidget *parent = nullptr);

    int gutterWidth() const;
    void paintGutter(QPaintEvent *event);

    // Offered besides the keywords (the schema tree's names and dotted paths).
    void setSuggestions(QStringList suggestions) { _suggestions = std::move(suggestions); }
    const QStringList &suggestions() const { return _suggestions; }
    // Opens completion for the name before the caret; the word chosen takes its place.
    void complete();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateGutter(const QRect &rect, int dy);
    void placeGutter();

    QWidget *_gutter;
    DatabaseSqlHighlighter *_highlighter;
    QStringList _suggestions;
};
