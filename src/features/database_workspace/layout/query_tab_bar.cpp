#include "features/database_workspace/layout/query_tab_bar.h"

#include <QEvent>
#include <QStyleOption>
#include <algorithm>

QueryTabBar::QueryTabBar(QWidget *parent) : QTabBar(parent)
{
    setExpanding(false);
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(true);
}

int QueryTabBar::scrollRoom() const
{
    QStyleOption option;
    option.initFrom(this);
    const QRect left = style()->subElementRect(QStyle::SE_TabBarScrollLeftButton, &option, this);
    const QRect right = style()->subElementRect(QStyle::SE_TabBarScrollRightButton, &option, this);
    return std::min({width(), left.left(), right.left()});
}

QSize QueryTabBar::naturalSize(int index, QSize icons) const
{
    if (_natural.size() < count())
        _natural.resize(count());
    NaturalSize &kept = _natural[index];
    const QString text = tabText(index);
    const qint64 icon = tabIcon(index).cacheKey();
    const QWidget *left = tabButton(index, LeftSide);
    const QWidget *right = tabButton(index, RightSide);
    if (!kept.size.isValid() || kept.text != text || kept.icon != icon || kept.left != left || kept.right != right
        || kept.iconSize != icons)
        kept = {text, icon, left, right, icons, QTabBar::tabSizeHint(index)};
    return kept.size;
}

QSize QueryTabBar::tabSizeHint(int index) const
{
    // Read once: the style is asked each time.
    const QSize icons = iconSize();
    QSize size = naturalSize(index, icons);
    int total = 0;
    for (int i = 0; i < count(); ++i)
        total += naturalSize(i, icons).width();
    const int room = scrollRoom();
    if (total <= width() || room <= 0)
        return size;
    const int shown = std::max(1, room / kMinimumWidth);
    size.setWidth(room / shown);
    return size;
}

QSize QueryTabBar::minimumTabSizeHint(int index) const
{
    QSize size = QTabBar::minimumTabSizeHint(index);
    // A short title needs no more than its whole width.
    size.setWidth(std::max(size.width(), std::min(tabSizeHint(index).width(), kMinimumWidth)));
    return size;
}

void QueryTabBar::changeEvent(QEvent *event)
{
    // Another font or style measures every title anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _natural.clear();
    QTabBar::changeEvent(event);
}
