#pragma once

#include <QLabel>

// A centred, wrapping line of feedback (an error in red, a success in green, or a
// neutral note), shown as plain text because errors often carry the cloud's words.
// Hidden while empty. Wrapped text takes the narrowest width that keeps its number
// of lines, so its last line is never a lone word (or, in Chinese, a lone "码。").
class StatusText : public QLabel {
    Q_OBJECT
public:
    enum Kind { Error, Success, Note };

    explicit StatusText(Kind kind, QWidget *parent = nullptr);
    void setText(const QString &text);

    static QColor errorColor();
    static QColor successColor();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int linesAt(int width) const;
    void balanceLines();
};
