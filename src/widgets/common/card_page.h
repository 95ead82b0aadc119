#pragma once

#include <QScrollArea>

class QFrame;
class QVBoxLayout;

// A page that centres its content on a bordered card of a fixed width; a window
// narrower than 500 shows the content across the whole width without the card.
// The content scrolls when it does not fit.
class CardPage : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kNarrowWidth = 500;

    explicit CardPage(int cardWidth, QWidget *parent = nullptr);

    // Where the page's content goes, top to bottom.
    QVBoxLayout *contentLayout() const { return _content; }
    void setCardWidth(int width);
    bool isNarrow() const { return _narrow; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyWidth();
    void fitCardHeight();

    int _cardWidth;
    bool _narrow = false;
    QFrame *_card;
    QVBoxLayout *_content;
};
