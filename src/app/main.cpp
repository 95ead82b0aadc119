// The start-up executable: shows the main window, then loads the rest of the program from
// libtarvex-program.so beside it (program_main.cpp) and hands it the window. It is built
// from a few sources of its own and links Qt Core, Gui and Widgets alone, so none of the
// program's libraries (SSH, crypto, network, charts, the keyring) are loaded before the
// window is on the screen.
#include "app/client_launcher.h"
#include "app/end_signals.h"
#include "app/program_entry.h"
#include "config/app_config.h"
#include "config/theme.h"
#include "core/run_time_library.h"
#include "core/secret_redaction.h"
#include "core/startup_trace.h"
#include "l10n/localization_scope.h"
#include "storage/settings_file_preference_store.h"
#include "ui/fitted_window.h"
#include "ui/start_window.h"

#include <QApplication>
#include <QLibrary>
#include <QMainWindow>
#include <QMessageBox>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <dlfcn.h>

namespace {

// The program's entry point by its name; null with the reason, in the catalogue's sentence,
// when the library or the entry point is not there.
template <typename Entry>
Entry *programEntry(const char *name, QString &failure)
{
    static QLibrary *const library = run_time_library::load(program_entry::kLibraryVariable, QString::fromLatin1(program_entry::kLibrary));
    QString reason = library->errorString();
    if (library->isLoaded()) {
        if (auto *entry = reinterpret_cast<Entry *>(library->resolve(name)))
            return entry;
        // Qt gives no reason for a name it did not find; the loader does.
        reason = QString::fromLocal8Bit(dlerror());
    }
    LocalizationScope localization;
    localization.setLocale(QLocale::system());
    failure = l10n().programLibraryNotLoaded(library->fileName(), reason);
    return nullptr;
}

// Calls `load` once the window has painted its first frame, or after a short wait when it
// is not painted (started on a desktop out of sight).
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget &window, std::function<void()> load) : QObject(&window), _load(std::move(load))
    {
        window.installEventFilter(this);
        QTimer::singleShot(kLatestMs, this, &AfterFirstPaint::fire);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Queued: the paint in progress is finished and shown first.
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, &AfterFirstPaint::fire);
        return false;
    }

private:
    static constexpr int kLatestMs = 200;

    void fire()
    {
        if (!_load)
            return;
        parent()->removeEventFilter(this);
        deleteLater();
        std::exchange(_load, {})();
    }

    std::function<void()> _load;
};

} // namespace

int main(int argc, char **argv)
{
    // Runs before anything else: the launched program replaces this process.
    if (const std::optional<int> failed = runClientLauncher(argc, argv))
        return *failed;
    if (argc > 1 && qstrcmp(argv[1], "--version") == 0) {
        std::printf("Tarvex %s\n", qPrintable(AppConfig::version()));
        return 0;
    }
    redactLogMessages();
    // The database workspace is this executable too, without the signed-in app around it.
    if (argc > 1 && qstrcmp(argv[1], "--database-workspace") == 0) {
        QString failure;
        auto *run = programEntry<program_entry::DatabaseWorkspace>(program_entry::kDatabaseWorkspace, failure);
        if (!run) {
            std::fprintf(stderr, "%s\n", qPrintable(failure));
            // The log's redaction rules are being compiled on the thread pool; without an
            // application object, whose end would wait for it, this end does.
            QThreadPool::globalInstance()->waitForDone();
            return 1;
        }
        return run(argc, argv);
    }
    end_signals::install();
    QApplication app(argc, argv);
    qCDebug(lcStartupTrace) << "application made";
    QApplication::setApplicationName(QStringLiteral("Tarvex"));
    QApplication::setOrganizationName(QStringLiteral("Tarvex"));
    QApplication::setApplicationVersion(AppConfig::version());

    // One folder of our own in the user's config folder (~/.config/Tarvex), not the
    // organisation-then-application pair Qt would make of two equal names.
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                              + QStringLiteral("/Tarvex");
    ProgramStart start;
    start.preferences = std::make_unique<SettingsFilePreferenceStore>(configDir + QStringLiteral("/preferences.ini"));
    start.arguments = QApplication::arguments();
    // The look the program starts from (dark until the stored theme is read); its style
    // sheet comes with the program, the loading screen draws with the palette alone.
    const ThemeDescription theme = buildDarkTheme();
    QApplication::setFont(theme.font);
    QApplication::setPalette(theme.palette);
    start.start = makeStartWindow(*start.preferences);
    QMainWindow *window = start.start.window.get();
    window->setWindowTitle(QApplication::applicationName());
    showFitted(window);
    qCDebug(lcStartupTrace) << "window shown";

    std::unique_ptr<QObject> program;
    // Asked to end by a signal: the program ends as its window's close does; before it is
    // loaded there is nothing to end but the window, and it is not loaded any more.
    bool ending = false;
    end_signals::watch(&app, [&] {
        ending = true;
        if (program)
            QCoreApplication::postEvent(program.get(), new QEvent(program_entry::kEndRequested));
        else
            QApplication::exit(0);
    });
    new AfterFirstPaint(*window, [&] {
        if (ending)
            return;
        QString failure;
        auto *startProgram = programEntry<program_entry::Start>(program_entry::kStart, failure);
        if (!startProgram) {
            makeStartFailureBox(window, failure)->exec();
            QApplication::exit(1);
            return;
        }
        qCDebug(lcStartupTrace) << "program loaded";
        program.reset(startProgram(start));
    });
    const int code = app.exec();
    program.reset();
    return code;
}
