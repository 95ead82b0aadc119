#pragma once

#include <QList>
#include <QTabBar>
#include <optional>

// A tab bar whose tabs keep a readable width when space runs short: a title is elided no
// narrower than its first word (and kMinimumWidth), and the scroll buttons take over from
// there. While it scrolls, every tab takes the same width, a whole number of tabs filling the
// room beside the buttons, so a scroll shows whole tabs and never the end of a cut title
// ("ery 1 •").
class QueryTabBar : public QTabBar {
public:
    static constexpr int kMinimumWidth = 100;

    explicit QueryTabBar(QWidget *parent = nullptr);

    // The width tabs are shown in beside the scroll buttons.
    int scrollRoom() const;

    // Every title whole, whatever the bar's width now.
    QSize sizeHint() const override;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void changeEvent(QEvent *event) override;

private:
    // A tab's own width, as the plain bar measures it, with what it was measured from.
    struct NaturalSize {
        QString text;
        qint64 icon = 0;
        const QWidget *left = nullptr;
        const QWidget *right = nullptr;
        QSize iconSize;
        QSize size;
        // The width that still shows the title's first word.
        int readable = 0;
    };

    const NaturalSize &natural(int index, QSize icons) const;
    // The width every tab takes while the bar scrolls; nothing while all tabs fit.
    std::optional<int> scrolledWidth(QSize icons) const;

    // Every hint sums all tabs, and a layout asks each tab twice: measured text is kept, or
    // a bar of n result tabs would shape text n² times per layout.
    mutable QList<NaturalSize> _natural;
};
