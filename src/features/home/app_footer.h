#pragma once

#include "features/home/home_screen_dependencies.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class StatusDot;

// The status bar under the home screen: the event connection with a reconnect link
// when it failed, the app language with a menu to change it, and the app version
// with a notice when a newer one exists.
class AppFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;
    static constexpr int kNarrowWidth = 500;

    explicit AppFooter(const HomeScreenDependencies &dependencies, QWidget *parent = nullptr);

    QLabel *statusText() const { return _statusText; }
    QPushButton *reconnectLink() const { return _reconnect; }
    QToolButton *languageBadge() const { return _language; }
    QPushButton *versionBadge() const { return _version; }
    QPushButton *updatePill() const { return _pill; }
    // Whether the row is centred (a window narrower than 500).
    bool centred() const { return _centred; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();
    void showLanguageMenu();
    void placeRow();

    const HomeScreenDependencies &_d;
    StatusDot *_dot;
    QLabel *_statusText;
    QPushButton *_reconnect;
    QToolButton *_language;
    QLabel *_separator;
    QPushButton *_version;
    QPushButton *_pill;
    QWidget *_leftStretch;
    QWidget *_middleStretch;
    QWidget *_rightStretch;
    bool _centred = false;
};
