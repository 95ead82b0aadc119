#include "features/database_workspace/layout/query_tab_bar.h"

#include <algorithm>

QueryTabBar::QueryTabBar(QWidget *parent) : QTabBar(parent)
{
    setExpanding(false);
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(true);
}

QSize QueryTabBar::minimumTabSizeHint(int index) const
{
    QSize size = QTabBar::minimumTabSizeHint(index);
    // A short title needs no more than its whole width.
    size.setWidth(std::max(size.width(), std::min(tabSizeHint(index).width(), kMinimumWidth)));
    return size;
}
