// The least Qt Widgets program with a window, started by `start_to_home` beside the app:
// what loading Qt, connecting to the X server and mapping a window cost on this machine.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
