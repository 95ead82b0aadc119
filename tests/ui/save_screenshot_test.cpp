#include "kept_environment.h"
#include "screenshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A screenshot goes where the test environment says, else under the build tree; never
// into the folder the test runs from, which is the source tree (and its tracked images)
// when run from there.
TEST(SaveScreenshot, WritesWhereTheEnvironmentSaysOrUnderTheBuildTreeNeverTheCurrentFolder)
{
    const KeptEnvironment environment{"TARVEX_SCREENSHOT_DIR"};
    const auto backHome = qScopeGuard([folder = QDir::currentPath()] { QDir::setCurrent(folder); });
    QTemporaryDir runFrom;
    QTemporaryDir chosen;
    ASSERT_TRUE(QDir::setCurrent(runFrom.path()));
    QLabel label(QStringLiteral("shot"));
    label.resize(60, 20);

    struct Case {
        const char *name;
        QString environment;
        QString expectedFolder;
    };
    for (const Case &c : {Case{"a folder given", chosen.path(), chosen.path()},
                          Case{"none given", QString(), QString()}}) {
        if (c.environment.isEmpty())
            qunsetenv("TARVEX_SCREENSHOT_DIR");
        else
            qputenv("TARVEX_SCREENSHOT_DIR", c.environment.toLocal8Bit());
        const QString path = saveScreenshot(&label, QStringLiteral("save-screenshot-test"));
        EXPECT_TRUE(QFile::exists(path)) << c.name << ": " << path.toStdString();
        if (!c.expectedFolder.isEmpty()) {
            EXPECT_EQ(QFileInfo(path).absolutePath(), c.expectedFolder) << c.name;
        }
        EXPECT_FALSE(path.startsWith(runFrom.path())) << c.name << ": " << path.toStdString();
        EXPECT_FALSE(QDir(runFrom.path()).exists(QStringLiteral("screenshots"))) << c.name;
        QFile::remove(path);
    }
}
