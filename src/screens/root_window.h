#pragma once

#include <QMainWindow>

class AppContainer;

// The main window; chooses the screen it shows from the app state.
class RootWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit RootWindow(AppContainer &container, QWidget *parent = nullptr);

private:
    AppContainer &_container;
};
