#pragma once

#include "core/task_scope.h"
#include "features/home/home_screen_dependencies.h"
#include "ui/line_icons.h"

#include <QHash>
#include <QWidget>
#include <functional>

class QLabel;
class QVariantAnimation;
class QToolButton;
class QVBoxLayout;
class SidebarButton;

// The navigation column of the home screen: one button per view, then settings, the
// theme, logout, the account and the pin. Unpinned it is an icon strip that widens
// while the pointer is over it, over the content: the layout holds its slot, whose width
// follows the pin alone, so a hover never resizes what is beside it.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedWidth = 72;
    static constexpr int kExpandedWidth = 200;
    static constexpr int kAnimationMs = 160;

    // canManageResources: whether the account may see "My Network"; monitoringEnabled:
    // whether "Monitoring" is listed. Both are asked on every render.
    explicit Sidebar(const HomeScreenDependencies &dependencies, QWidget *parent = nullptr);

    bool collapsed() const;
    // The place the sidebar takes in its parent's layout; the sidebar lies over it, on top.
    QWidget *slot() const { return _slot; }
    // The view button, or null when the view is not listed.
    SidebarButton *viewButton(const QString &view) const { return _buttons.value(view); }
    SidebarButton *themeButton() const { return _theme; }
    SidebarButton *logoutButton() const { return _logout; }
    SidebarButton *settingsButton() const { return _settings; }
    QToolButton *pinButton() const { return _pin; }
    QLabel *accountName() const { return _accountName; }

    void navigate(const QString &view);
    // Re-reads what the filter of the menu depends on.
    void render();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHoverPreview(bool on);
    void animateWidth();
    void place();

    const HomeScreenDependencies &_d;
    bool _hoverPreview = false;
    QHash<QString, SidebarButton *> _buttons;
    SidebarButton *_settings;
    SidebarButton *_theme;
    SidebarButton *_logout;
    QWidget *_accountRow;
    QLabel *_accountName;
    QToolButton *_pin;
    QWidget *_slot;
    int _shownWidth;
    QVariantAnimation *_animation;
    // Last: its tasks see the sidebar gone before any other member goes.
    TaskScope _tasks;
};

// A sidebar entry: icon and label, or the icon alone with a tooltip when narrow. Tab
// reaches it and Space or Enter presses it.
class SidebarButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactBelow = 118;

    SidebarButton(LineIcon icon, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    QString label() const { return _label; }
    void setIcon(LineIcon icon);
    void setSelected(bool selected);
    bool selected() const { return _selected; }
    void setCollapsed(bool collapsed);
    bool compact() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    LineIcon _icon;
    QString _label;
    bool _selected = false;
    bool _collapsed = false;
    bool _hovered = false;
};
