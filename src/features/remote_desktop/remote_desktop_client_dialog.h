#pragma once

#include "core/task_scope.h"
#include "features/remote_desktop/remote_desktop_companion_service.h"

#include <QDialog>

class QLabel;
class QPushButton;
class SettingsNotifier;
class UrlLauncher;

// "RDP: <label>" / "VNC: <label>": checks that the viewer of the host's protocol is
// installed, says what is missing, and starts it with the saved sign-in. Closes accepted
// once the viewer runs. Checks again when the app comes back to the foreground.
class RemoteDesktopClientDialog : public QDialog {
    Q_OBJECT
public:
    struct Services {
        RemoteDesktopCompanionService &companion;
        UrlLauncher &urlLauncher;
        SettingsNotifier &settings;
    };

    RemoteDesktopClientDialog(Services services, RemoteDesktopHost host, QWidget *parent = nullptr);

    void checkClient();
    void connectViewer();
    void openInstallPage();

    QLabel *availabilityText() const { return _availability; }
    QLabel *errorText() const { return _error; }
    QPushButton *connectButton() const { return _connect; }
    QPushButton *checkAgainButton() const { return _checkAgain; }
    QPushButton *installButton() const { return _install; }

private:
    QCoro::Task<> checkTask();
    QCoro::Task<> connectTask();
    void render();

    Services _s;
    RemoteDesktopHost _host;
    std::optional<RemoteDesktopClientAvailability> _found;
    bool _checking = true;
    bool _connecting = false;
    std::optional<QString> _errorMessage;
    QLabel *_availability;
    QLabel *_error;
    QPushButton *_close;
    QPushButton *_install;
    QPushButton *_checkAgain;
    QPushButton *_connect;
    TaskScope _tasks;
};
