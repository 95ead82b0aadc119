/*
 * Builds the main window with a loading page as its first content, and keeps the window's geometry
 * as base64 text in the preference store. makeStartWindow tries the geometry that save wrote and
 * otherwise centres a default size on the screen. An exception from restoring is handed back in
 * the result, so the caller still gets a window.
 */
#include "ui/start_window.h"

#include "storage/preference_store.h"
#include "ui/busy_spinner.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Qt puts a window whose screen is gone back onto one that is there.
bool restoreLeftPlacement(QWidget &window, const PreferenceStore &preferences)
{
    const std::optional<QVariant> saved = preferences.value(window_placement::kKey);
    // False when nothing is saved or Qt rejects the bytes; the caller then places the window
    // itself.
    return saved && window.restoreGeometry(QByteArray::fromBase64(saved->toString().toLatin1()));
}

void placeAtFirstSize(QWidget &window)
{
    const QScreen *shown = window.screen();
    if (!shown) {
        window.resize(window_placement::kDefaultSize);
        return;
    }
    // Room for a title bar and borders as window managers draw them.
    const QRect available = shown->availableGeometry();
    // An available area of 1366x768 caps the size at 1350x720. The move below halves the new size,
    // so it must come after.
    window.resize(window_placement::kDefaultSize.boundedTo(available.size() - QSize(16, 48)));
    window.move(available.center() - QPoint(window.width() / 2, window.height() / 2));
}

} // namespace

void window_placement::save(const QWidget &window, PreferenceStore &preferences)
{
    preferences.setValue(kKey, QString::fromLatin1(window.saveGeometry().toBase64()));
}

StartWindow makeStartWindow(const PreferenceStore &preferences)
{
    StartWindow start{std::make_unique<QMainWindow>(), nullptr};
    QMainWindow &window = *start.window;
    window.setMinimumSize(window_placement::kMinimumSize);
    bool restored = false;
    try {
        restored = restoreLeftPlacement(window, preferences);
    } catch (...) {
        // restored is still false here, so the default placement follows.
        start.placementFailure = std::current_exception();
    }
    if (!restored)
        placeAtFirstSize(window);
    auto *stack = new QStackedWidget;
    window.setCentralWidget(stack);
    stack->addWidget(makeLoadingScreen());
    return start;
}

QWidget *makeLoadingScreen()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *spinner = new BusySpinner(36);
    spinner->setColor(QColor(0x63, 0x66, 0xF1));
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return page;
}

QMessageBox *makeStartFailureBox(QWidget *window, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Critical, window->windowTitle(), text, QMessageBox::Ok, window);
    // Markup in the text is shown literally, not rendered.
    box->setTextFormat(Qt::PlainText);
    return box;
}
