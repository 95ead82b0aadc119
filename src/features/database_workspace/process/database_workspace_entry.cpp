/*
 * Starts the workspace process and runs it until its event loop ends. A local event loop first
 * waits for one request line, which must decode before language, theme and window are set up. The
 * same input object then feeds later lines to the window. Lines that arrived together with the
 * first are held in FirstLine::later and replayed before the main loop starts, so requests open in
 * the order they came.
 */
#include "features/database_workspace/process/database_workspace_entry.h"

#include "config/app_config.h"
#include "config/theme.h"
#include "core/thread_pool_drain.h"
#include "core/errors.h"
#include "features/database_services/workspace/database_workspace_protocol.h"
#include "features/database_workspace/process/database_workspace_input.h"
#include "features/database_workspace/process/database_workspace_output.h"
#include "features/database_workspace/process/read_only_preferences.h"
#include "features/database_workspace/screen/database_workspace_window.h"
#include "host_keys/known_hosts_service.h"
#include "l10n/localization_scope.h"
#include "storage/storage_service.h"
#include "ui/app_logo.h"
#include "ui/install_theme.h"

#include <QApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// What ended the wait for the first line.
struct FirstLine {
    // Empty when the wait failed; the caller tests this before it looks at failure.
    std::optional<QString> line;
    // Lines that came in the same read as the first.
    QStringList later;
    QString failure;
};

// The lambdas refer to locals of this function. They are bound to context, which is destroyed
// before loop and first, so no signal or timer can reach them after the return.
FirstLine awaitFirstLine(DatabaseWorkspaceInput &input, int timeoutMs)
{
    FirstLine first;
    QEventLoop loop;
    QObject context;
    QObject::connect(&input, &DatabaseWorkspaceInput::line, &context, [&](const QString &text) {
        // quit() only asks the loop to end. One read can deliver more lines before exec() returns,
        // and they would be lost if they were not collected here.
        if (first.line) {
            first.later.append(text);
        } else if (first.failure.isEmpty()) {
            first.line = text;
            loop.quit();
        }
    });
    QObject::connect(&input, &DatabaseWorkspaceInput::ended, &context, [&] {
        // The input may end right after the first line; that line still counts as a good start.
        if (!first.line)
            first.failure = QStringLiteral("Database workspace profile is required.");
        loop.quit();
    });
    QObject::connect(&input, &DatabaseWorkspaceInput::failed, &context, [&](const QString &message) {
        if (!first.line)
            first.failure = message;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &context, [&] {
        first.failure = QStringLiteral("No database workspace profile arrived in time.");
        loop.quit();
    });
    loop.exec();
    return first;
}

// The returned 1 becomes the result of runDatabaseWorkspace.
int failStart(const QString &message)
{
    const QByteArray line = message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    return 1;
}

} // namespace

std::optional<QLocale> databaseWorkspaceLocale(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList parts = trimmed.split(separators);
    // A text that opens with a separator, such as "-BR", has no language.
    if (parts.first().isEmpty())
        return std::nullopt;
    QStringList name{parts.first()};
    // A second part of four characters is taken as a script, and a territory may follow:
    // "zh_Hant_TW" keeps all three parts. Otherwise the second part is the territory, and what
    // follows it is dropped: "en-US-posix" becomes "en_US".
    if (parts.size() >= 2 && parts.at(1).size() == 4) {
        name.append(parts.at(1));
        if (parts.size() >= 3)
            name.append(parts.at(2));
    } else if (parts.size() >= 2) {
        name.append(parts.at(1));
    }
    return QLocale(name.join(QLatin1Char('_')));
}

int runDatabaseWorkspace(int &argc, char **argv, int firstLineMs)
{
    // A write to an app that has gone must not end the workspace; the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    const ThreadPoolDrain drain;
    QApplication::setApplicationName(QStringLiteral("Tarvex"));
    QApplication::setOrganizationName(QStringLiteral("Tarvex"));
    QApplication::setWindowIcon(appIcon());

    DatabaseWorkspaceInput input(STDIN_FILENO);
    // Reading happens only while an event loop runs. Between this wait and app.exec() no line can
    // therefore arrive unheard, although nothing is connected to the input in between.
    const FirstLine first = awaitFirstLine(input, firstLineMs);
    if (!first.line)
        return failStart(first.failure);
    DatabaseWorkspaceOpenRequest request;
    try {
        request = database_workspace_protocol::decodeOpenRequest(*first.line);
    } catch (const std::exception &failure) {
        return failStart(QString::fromUtf8(failure.what()));
    }

    // The language and theme are in place before the window is built. A blank or unusable locale
    // text falls back to the system's.
    LocalizationScope localization;
    localization.setLocale(databaseWorkspaceLocale(request.locale).value_or(QLocale::system()));
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                              + QStringLiteral("/Tarvex");
    ReadOnlyPreferences preferences(configDir + QStringLiteral("/preferences.ini"));
    const std::optional<QVariant> theme = preferences.value(StorageService::kThemeKey);
    // A missing preference, or any value but "light", gives the dark theme.
    installTheme(theme && theme->toString() == QLatin1String("light") ? buildLightTheme() : buildDarkTheme());
    KnownHostsService knownHosts(preferences);

    DatabaseWorkspaceOptions options;
    options.geminiUrl = AppConfig::geminiUrl();
    options.openAiUrl = AppConfig::openAiUrl();
    // The window is given a pointer to knownHosts, which in turn was built on preferences. Locals
    // are destroyed in reverse order, so the window must stay declared after both.
    DatabaseWorkspaceWindow window(&knownHosts, writeDatabaseWorkspaceLine, std::move(options));
    // Later lines that are no request are skipped; the end of the input only stops reading.
    const auto openLine = [&window](const QString &text) {
        try {
            window.open(database_workspace_protocol::decodeOpenRequest(text));
        } catch (const std::exception &) {
            // Not a request: the tabs already open go on.
        }
    };
    QObject::connect(&input, &DatabaseWorkspaceInput::line, &window, openLine);
    // The request is moved from here, so its fields must not be read afterwards.
    window.open(std::move(request));
    for (const QString &text : first.later)
        openLine(text);
    return app.exec();
}
