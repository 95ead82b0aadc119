#pragma once

#include <QLabel>

// A centred, wrapping line of feedback (an error in red, a success in green, or a
// neutral note), shown as plain text because errors often carry the cloud's words.
// Hidden while empty.
class StatusText : public QLabel {
    Q_OBJECT
public:
    enum Kind { Error, Success, Note };

    explicit StatusText(Kind kind, QWidget *parent = nullptr);
    void setText(const QString &text);

    static QColor errorColor();
    static QColor successColor();
};
