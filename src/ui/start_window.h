#pragma once

#include <QSize>
#include <QString>
#include <exception>
#include <memory>

class PreferenceStore;
class QMainWindow;
class QMessageBox;
class QWidget;

// Where the main window was last left: its size, place and state (base64 of saveGeometry).
namespace window_placement {
inline const QString kKey = QStringLiteral("trvx-window-placement");
constexpr QSize kMinimumSize{640, 480};
// The first size, made smaller where the screen is.
constexpr QSize kDefaultSize{1280, 800};

// Failures of the store pass to the caller.
void save(const QWidget &window, PreferenceStore &preferences);
} // namespace window_placement

// The main window as the start-up executable shows it, before the rest of the program is
// loaded: never smaller than a usable size, where it was last left (else at its first size
// in the middle of its screen), the loading screen in its stack. It draws with the
// application's palette and font alone.
struct StartWindow {
    std::unique_ptr<QMainWindow> window;
    // Why the placement could not be read: the window has its first size, and the failure is
    // reported once the program that has a reporter is there.
    std::exception_ptr placementFailure;
};

StartWindow makeStartWindow(const PreferenceStore &preferences);

// A turning arc in the middle of a page: the screen while the session is checked.
QWidget *makeLoadingScreen();

// The box that says the rest of the program could not be loaded, over the window. Its text
// names a file and quotes the system loader, shown as they are, never as markup.
QMessageBox *makeStartFailureBox(QWidget *window, const QString &text);
