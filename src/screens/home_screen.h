#pragma once

#include <QWidget>

class AppContainer;
class QLabel;

// The signed-in frame with the vault open. The panels of hosts, keys, terminals and
// the rest come later; for now it greets the account, shows the event connection
// and offers the sign-out.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(AppContainer &container, QWidget *parent = nullptr);
    ~HomeScreen() override;

private:
    void render();

    AppContainer &_container;
    QLabel *_welcome;
    QLabel *_email;
    QLabel *_connection;
};
