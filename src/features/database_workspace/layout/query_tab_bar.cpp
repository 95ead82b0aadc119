#include "features/database_workspace/layout/query_tab_bar.h"

#include <QEvent>
#include <QStyleOption>
#include <algorithm>

QueryTabBar::QueryTabBar(QWidget *parent) : QTabBar(parent)
{
    setExpanding(false);
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(true);
    // The style draws the base in the palette's light colour under every tab but the current
    // one and under the bar's empty end: white strokes under nothing on a dark theme.
    setDrawBase(false);
}

int QueryTabBar::scrollRoom() const
{
    QStyleOption option;
    option.initFrom(this);
    const QRect left = style()->subElementRect(QStyle::SE_TabBarScrollLeftButton, &option, this);
    const QRect right = style()->subElementRect(QStyle::SE_TabBarScrollRightButton, &option, this);
    return std::min({width(), left.left(), right.left()});
}

const QueryTabBar::NaturalSize &QueryTabBar::natural(int index, QSize icons) const
{
    if (_natural.size() < count())
        _natural.resize(count());
    NaturalSize &kept = _natural[index];
    const QString text = tabText(index);
    const qint64 icon = tabIcon(index).cacheKey();
    const QWidget *left = tabButton(index, LeftSide);
    const QWidget *right = tabButton(index, RightSide);
    if (kept.size.isValid() && kept.text == text && kept.icon == icon && kept.left == left && kept.right == right
        && kept.iconSize == icons)
        return kept;
    const QSize size = QTabBar::tabSizeHint(index);
    const QString firstWord = text.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    int readable = size.width();
    if (firstWord.size() < text.trimmed().size()) {
        // The text's share of the width, given to the first word and an ellipsis instead.
        const QFontMetrics metrics = fontMetrics();
        const int whole = metrics.size(Qt::TextShowMnemonic, text).width();
        const int word = metrics.size(Qt::TextShowMnemonic, firstWord + QChar(0x2026)).width();
        readable = std::min(size.width(), size.width() - whole + word);
    }
    kept = {text, icon, left, right, icons, size, std::min(size.width(), std::max(readable, kMinimumWidth))};
    return kept;
}

std::optional<int> QueryTabBar::scrolledWidth(QSize icons) const
{
    int total = 0;
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        const NaturalSize &tab = natural(i, icons);
        total += tab.size.width();
        widest = std::max(widest, tab.readable);
    }
    const int room = scrollRoom();
    if (total <= width() || room <= 0)
        return std::nullopt;
    const int shown = std::max(1, room / std::max(widest, 1));
    return std::max(room / shown, widest);
}

QSize QueryTabBar::sizeHint() const
{
    // A hint of the tabs as squeezed now would keep the bar at that width for good.
    QSize size = QTabBar::sizeHint();
    if (count() == 0)
        return size;
    const QSize icons = iconSize();
    int total = 0;
    for (int i = 0; i < count(); ++i)
        total += natural(i, icons).size.width();
    size.setWidth(total);
    return size;
}

QSize QueryTabBar::tabSizeHint(int index) const
{
    // Read once: the style is asked each time.
    const QSize icons = iconSize();
    QSize size = natural(index, icons).size;
    if (const std::optional<int> scrolled = scrolledWidth(icons))
        size.setWidth(*scrolled);
    return size;
}

QSize QueryTabBar::minimumTabSizeHint(int index) const
{
    // While it scrolls a tab is never squeezed below the shared width, or the layout would
    // shrink some tabs to fit instead of scrolling whole ones.
    const QSize icons = iconSize();
    // A copy: measuring the other tabs may grow the list it lives in.
    const NaturalSize tab = natural(index, icons);
    if (const std::optional<int> scrolled = scrolledWidth(icons))
        return {*scrolled, tab.size.height()};
    return {tab.readable, tab.size.height()};
}

void QueryTabBar::changeEvent(QEvent *event)
{
    // Another font or style measures every title anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _natural.clear();
    QTabBar::changeEvent(event);
}
