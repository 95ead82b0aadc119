#include "features/database_workspace/layout/query_tab_bar.h"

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

QSize QueryTabBar::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    int total = 0;
    for (int i = 0; i < count(); ++i)
        total += QTabBar::tabSizeHint(i).width();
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
