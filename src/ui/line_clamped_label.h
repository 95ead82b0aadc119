#pragma once

#include <QLabel>

// Plain text in at most `maxLines` lines at the label's width, the last one cut with an
// ellipsis, so a long message never shows half a line above or below its box.
class LineClampedLabel : public QLabel {
public:
    explicit LineClampedLabel(int maxLines, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return _text; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString flatText() const; // the line breaks are the label's to make
    void clamp();

    int _maxLines;
    QString _text;
    bool _stale = false; // the text changed while hidden: its lines are broken when shown
};
