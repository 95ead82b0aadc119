#pragma once

// What the benches that start the app's own executable share: the keyring of their own,
// an installation signed in with its vault key remembered, the app's environment and
// the polling of a running process.
#include "app/app_container.h"
#include "storage/preference_store.h"
#include "storage/secure_store.h"

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QtGlobal>
#include <memory>

class CloudProcess;

namespace signed_in_installation {

inline const QString kEmail = QStringLiteral("restore@example.com");
inline const QString kPassword = QStringLiteral("restore-bench-secret");
constexpr int kLimitMs = 60000;

// Starts the bench again on a session bus with an unlocked keyring of its own (once;
// returns at once when already there, and only on failure otherwise).
void reexecUnderKeyring(int argc, char **argv);

// The container over the stores the app itself reads (XDG_CONFIG_HOME, the keyring).
AppDependencies dependencies(const QString &apiUrl);

// Signs an account up on the cloud, makes its vault and remembers its key on this
// device, as a person who ticked "remember" did; the container is signed in after it.
void signUpWithRememberedVault(AppContainer &container, CloudProcess &cloud);

// The environment the app's executable runs in: the cloud's addresses, xcb, and the
// trace categories' lines with their time since the start.
QProcessEnvironment appEnvironment(const QString &apiUrl, const QString &traceRules);

// The configuration folder in `home` (XDG_CONFIG_HOME, for the set-up and the app), and
// an Xvfb on `display` when there is no DISPLAY (nullptr when there is one; it ends with
// the pointer); the bench's own widgets go offscreen.
std::unique_ptr<QProcess, void (*)(QProcess *)> setUpStoresAndDisplay(const QString &home, const QString &display);

qint64 median(QList<qint64> values);

// Polls every millisecond until the condition holds; false after the limit.
template <typename Condition>
bool pollUntil(Condition condition, int limitMs = kLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs)
            return false;
        QThread::usleep(1000);
    }
    return true;
}

} // namespace signed_in_installation
