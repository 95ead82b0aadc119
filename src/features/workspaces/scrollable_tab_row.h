#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

// A row of tab chips that scrolls sideways, with a chevron button at each end that is
// enabled only while more than a pixel of the row lies beyond it.
class ScrollableTabRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStep = 220;
    static constexpr int kAnimationMs = 180;

    explicit ScrollableTabRow(QWidget *parent = nullptr);

    // Drops the chips (a clicked one goes after its signal) and takes the new ones. A
    // current chip that was not current before is scrolled into view once laid out.
    void setChips(const QList<QWidget *> &chips, QWidget *current = nullptr);
    bool canScrollLeft() const;
    bool canScrollRight() const;
    QToolButton *leftButton() const { return _left; }
    QToolButton *rightButton() const { return _right; }
    // Scrolls by a step, animated, held to the row's ends.
    void scrollBy(int delta);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateButtons();
    // Scrolls the chip to reveal into view once the row has room for it laid out.
    void reveal();
    void paintChevrons();

    QScrollArea *_scroll;
    QWidget *_content;
    QHBoxLayout *_chips;
    QToolButton *_left;
    QToolButton *_right;
    QVariantAnimation *_animation;
    QString _current; // object name of the chip last scrolled to
    QPointer<QWidget> _reveal;
    bool _revealing = false;
    // The current chip is kept in view until the user scrolls the row.
    bool _following = false;
};

// The thin line under a strip of tabs, drawn by the strip's paintEvent.
void paintStripLine(QWidget *strip);
