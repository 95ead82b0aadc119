#pragma once

#include <QWidget>

class QToolButton;
class ScrollableTabRow;
class TabsNotifier;
struct TabsState;
struct TerminalTab;

#include "settings/navigation.h"

// The tab bar of the hosts view: "Hosts" (the host list), "Grid" in grid layout, a
// chip per tab of the view (in grid layout only SFTP tabs: the terminals are tiled),
// and the layout menu. Absent while the view has no tab. It keeps nothing.
class TerminalTabBar : public QWidget {
    Q_OBJECT
public:
    TerminalTabBar(TabsNotifier &tabs, SidebarViewNotifier &view, HostTerminalLayoutNotifier &layout,
                   QWidget *parent = nullptr);

    // Whether the view has tabs (the bar takes room, and is made, only then).
    static bool hasTabs(const QList<TerminalTab> &tabs, const QString &view);
    // Applies a layout chosen in the menu; the stored default layout does not change.
    void applyLayout(const QString &layout);
    ScrollableTabRow *row() const { return _row; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    TabsNotifier &_tabs;
    SidebarViewNotifier &_view;
    HostTerminalLayoutNotifier &_layout;
    ScrollableTabRow *_row;
    QToolButton *_menu;
};
