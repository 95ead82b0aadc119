#include "core/thread_pool_drain.h"
#include "l10n/localization_scope.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Local shells the tests start read none of the machine's start-up files (a slow
    // line in ~/.bashrc made a shell take a minute): a plain sh, without $ENV. A test
    // that wants another shell sets SHELL itself.
    qputenv("SHELL", "/bin/sh");
    qunsetenv("ENV");
    QApplication app(argc, argv);
    // Connections the tests closed last end on the pool before the application goes.
    const ThreadPoolDrain drain;
    // Widgets built without a container read their texts here; a container's scope
    // takes over while it lives.
    LocalizationScope texts;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
