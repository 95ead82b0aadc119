#pragma once

#include <QList>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

// Steps that later subsystems add to sign-in, sign-out and device revocation; the
// sign-in state runs them without knowing their owners.
struct SessionHooks {
    // Ends child processes (database workspaces first, then remote desktop viewers);
    // run in order, each awaited, before the signed-out state is published.
    QList<std::function<QCoro::Task<>()>> endChildProcesses;
    // What closing the app now would end, one line each in the user's words ("2 terminal
    // sessions"); none when nothing runs. The window asks before it ends what is listed.
    QList<std::function<QStringList()>> liveWork;
    // Closes every open tab.
    QList<std::function<void()>> closeTabs;
    // Fetches the account's device list after a sign-in or session restore.
    std::function<QCoro::Task<>()> refreshMachines;
};
