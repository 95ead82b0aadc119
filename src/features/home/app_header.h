#pragma once

#include "core/task_scope.h"
#include "features/home/home_screen_dependencies.h"

#include <QWidget>

class AccountAvatar;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// The home screen's top bar: logo and name, the web app's assistant and support
// pages, and the account menu.
class AppHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 54;

    explicit AppHeader(const HomeScreenDependencies &dependencies, QWidget *parent = nullptr);

    QToolButton *accountButton() const { return _account; }
    AccountAvatar *avatar() const { return _avatar; }
    QPushButton *askAiButton() const { return _askAi; }
    QPushButton *supportButton() const { return _support; }
    // The account menu as it would open now (its entries follow the account, the look
    // and the language).
    QMenu *buildAccountMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();
    void styleActions();
    void openWebPath(const QString &path);

    const HomeScreenDependencies &_d;
    QLabel *_name;
    QPushButton *_askAi;
    QPushButton *_support;
    QToolButton *_account;
    AccountAvatar *_avatar;
    // Last: its tasks see the header gone before any other member goes.
    TaskScope _tasks;
};
