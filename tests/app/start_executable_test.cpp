// The start-up executable as it is built: what it loads before its window, and how it finds
// the rest of the program or says why it cannot.
#include "test_loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QString startExecutable()
{
    return qEnvironmentVariable("TARVEX_START_EXECUTABLE");
}

// Loading SSH, crypto, the network, charts or the keyring before main() is what made the
// first window late: the executable may need Qt's three window libraries and the system's.
TEST(StartExecutable, LoadsQtWidgetsAndTheSystemAlone)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), startExecutable()});
    ASSERT_TRUE(readelf.waitForFinished(kWaitMs) && readelf.exitCode() == 0) << qPrintable(readelf.errorString());
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
    const QRegularExpression allowed(QStringLiteral("^lib(Qt6(Core|Gui|Widgets)|stdc\\+\\+|m|gcc_s|c)\\.so\\.\\d+$"));
    QStringList libraries;
    for (const QRegularExpressionMatch &match : needed.globalMatch(dynamic))
        libraries << match.captured(1);
    EXPECT_TRUE(libraries.contains(QStringLiteral("libQt6Widgets.so.6"))) << qPrintable(dynamic);
    for (const QString &library : std::as_const(libraries))
        EXPECT_TRUE(allowed.match(library).hasMatch()) << qPrintable(library);
}

// The database workspace mode goes through the same loading as the window: with the library
// beside the executable the workspace's own start runs (and, with no request on its input,
// fails in its own words); without it, or with a library lacking the entry point, the
// executable names the file and the loader's reason and exits with 1 instead of crashing.
TEST(StartExecutable, FindsTheProgramBesideItselfOrSaysWhyNot)
{
    QTemporaryDir alone;
    const QString copy = alone.filePath(QStringLiteral("tarvex"));
    ASSERT_TRUE(QFile::copy(startExecutable(), copy));
    const QString otherLibrary = QFileInfo(startExecutable()).dir().filePath(QStringLiteral("../lib/libtarvex-vt.so"));
    ASSERT_TRUE(QFileInfo::exists(otherLibrary));
    struct Case {
        const char *name;
        QString executable;
        QString libraryVariable;
        QStringList said;
    };
    const QList<Case> cases{
        {"library beside", startExecutable(), {}, {QStringLiteral("Database workspace profile is required.")}},
        {"no library", copy, {}, {QStringLiteral("could not load its program library"), QStringLiteral("cannot open shared object file")}},
        {"no entry point", copy, otherLibrary,
         {QStringLiteral("could not load its program library"), QStringLiteral("undefined symbol: tarvexRunDatabaseWorkspace")}},
    };
    for (const Case &test : cases) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TARVEX_PROGRAM_LIBRARY"));
        if (!test.libraryVariable.isEmpty())
            environment.insert(QStringLiteral("TARVEX_PROGRAM_LIBRARY"), test.libraryVariable);
        process.setProcessEnvironment(environment);
        process.start(test.executable, {QStringLiteral("--database-workspace")});
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(kWaitMs)) << test.name;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << test.name;
        EXPECT_EQ(process.exitCode(), 1) << test.name;
        const QString error = QString::fromUtf8(process.readAllStandardError());
        for (const QString &part : test.said)
            EXPECT_TRUE(error.contains(part)) << test.name << ": " << qPrintable(error);
    }
}

// The app started on its own settings folder, with a cloud that is not there (the window
// gets as far as "cannot reach the cloud"), its start-up steps on standard error.
struct StartedApp {
    QTemporaryDir home;
    QProcess process;
    QString said;

    // ignoreHangUp: started as nohup starts a program.
    explicit StartedApp(bool ignoreHangUp = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        environment.insert(QStringLiteral("TARVEX_API_URL"), QStringLiteral("http://127.0.0.1:9/api"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvex.startup.trace.debug=true"));
        environment.remove(QStringLiteral("TARVEX_PROGRAM_LIBRARY"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (ignoreHangUp)
            process.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
        process.start(startExecutable(), {});
    }
    ~StartedApp()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kWaitMs);
        }
    }
    bool saw(const QString &step)
    {
        while (!said.contains(step)) {
            if (!process.waitForReadyRead(kWaitMs))
                return false;
            said += QString::fromUtf8(process.readAll());
        }
        return true;
    }
    // Whether it ended by itself, with exit code 0, within the limit.
    bool endedCleanly()
    {
        return process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

// A session's end, `kill` or a closed terminal quits the app as closing its window does,
// exit code 0 - also in its first moments, before the window is shown and the program is
// loaded; a hang-up the parent ignored stays ignored; a second signal while it ends ends it
// at once, by that signal.
TEST(StartExecutable, EndsCleanlyOnTheSignalsThatAskAProcessToEnd)
{
    struct Case {
        const char *name;
        int signal;
        QString after;
    };
    const QList<Case> cases{
        {"TERM at the start", SIGTERM, QStringLiteral("application made")},
        {"TERM on the screen", SIGTERM, QStringLiteral("screen built")},
        {"INT on the screen", SIGINT, QStringLiteral("screen built")},
        {"HUP on the screen", SIGHUP, QStringLiteral("screen built")},
    };
    for (const Case &test : cases) {
        StartedApp app;
        ASSERT_TRUE(app.saw(test.after)) << test.name << ": " << qPrintable(app.said);
        ::kill(pid_t(app.process.processId()), test.signal);
        EXPECT_TRUE(app.endedCleanly()) << test.name << ": " << app.process.exitStatus() << " " << app.process.exitCode()
                                        << qPrintable(app.said);
    }

    // Started under nohup, a hang-up is left ignored; a TERM still ends it cleanly.
    {
        StartedApp app(true);
        ASSERT_TRUE(app.saw(QStringLiteral("screen built")));
        ::kill(pid_t(app.process.processId()), SIGHUP);
        EXPECT_FALSE(app.process.waitForFinished(500)) << "a hang-up the parent ignored ended it";
        ::kill(pid_t(app.process.processId()), SIGTERM);
        EXPECT_TRUE(app.endedCleanly()) << qPrintable(app.said);
    }

    // Two arriving together, the second before the first was acted on.
    StartedApp app;
    ASSERT_TRUE(app.saw(QStringLiteral("screen built")));
    const pid_t pid = pid_t(app.process.processId());
    ::kill(pid, SIGSTOP);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(app.process.waitForFinished(kWaitMs));
    EXPECT_EQ(app.process.exitStatus(), QProcess::CrashExit);
}

} // namespace
