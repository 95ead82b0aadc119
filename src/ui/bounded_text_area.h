#pragma once

#include <QScrollArea>

class QLabel;

// A label for text that may be long (a server's pre-login banner): as tall as its text up
// to a limit, scrolling beyond it, so the dialog around it never grows past the screen.
class BoundedTextArea : public QScrollArea {
    Q_OBJECT
public:
    BoundedTextArea(QLabel *label, int maxHeight, QWidget *parent = nullptr);

    QLabel *label() const { return _label; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *_label;
    int _maxHeight;
};
