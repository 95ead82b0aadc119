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

} // namespace
