#pragma once

#include <QTabBar>

// A tab bar whose tabs keep a readable width when space runs short: a title is elided no
// narrower than kMinimumWidth, and the scroll buttons take over from there.
class QueryTabBar : public QTabBar {
public:
    static constexpr int kMinimumWidth = 130;

    explicit QueryTabBar(QWidget *parent = nullptr);

protected:
    QSize minimumTabSizeHint(int index) const override;
};
