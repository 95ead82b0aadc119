#pragma once

#include <QWidget>

class AccountLists;
class AuthNotifier;
class QLabel;
class ServerEventRouter;
class WebSocketService;

// What the home screen uses.
struct HomeScreenDependencies {
    AuthNotifier &auth;
    WebSocketService &socket;
    // The account's lists, and the routing of the event socket to them (attach when
    // shown, detach when gone).
    AccountLists &lists;
    ServerEventRouter &events;
};

// The signed-in frame with the vault open. The panels of hosts, keys, terminals and
// the rest come later; for now it greets the account, shows the event connection
// and offers the sign-out.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(HomeScreenDependencies dependencies, QWidget *parent = nullptr);
    ~HomeScreen() override;

private:
    void render();

    const HomeScreenDependencies _dependencies;
    QLabel *_welcome;
    QLabel *_email;
    QLabel *_connection;
};
