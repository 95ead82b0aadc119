#pragma once

#include <QScrollArea>

class QFrame;
class QSpacerItem;
class QVBoxLayout;

// A page that shows its content on a bordered card of a fixed width, centred; a
// window narrower than 500 shows the content across the whole width without the
// card. The content scrolls when it does not fit. Once placed, the card keeps its
// top while its content grows or shrinks (an error line, a revealed choice), so
// nothing the user looks at moves; it is centred again when the page is resized or
// recentre() is called (another form on the card). It is centred on the page's
// whole width, so a vertical scroll bar never shifts it sideways.
class CardPage : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kNarrowWidth = 500;
    static constexpr int kMargin = 16;

    explicit CardPage(int cardWidth, QWidget *parent = nullptr);

    // Where the page's content goes, top to bottom.
    QVBoxLayout *contentLayout() const { return _content; }
    void setCardWidth(int width);
    bool isNarrow() const { return _narrow; }
    QFrame *card() const { return _card; }
    // Centres the card again at the next placement.
    void recentre();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyWidth();
    void fitCardHeight();
    void placeCard();
    int cardHeight() const;

    int _cardWidth;
    bool _narrow = false;
    bool _centre = true;
    int _top = 0;
    QFrame *_card;
    QVBoxLayout *_content;
    QSpacerItem *_above;
};
