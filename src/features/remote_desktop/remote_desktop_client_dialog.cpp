/*
 * Shows a dialog that looks for a native viewer for a remote desktop host, offers to install one,
 * and launches it. A check starts as soon as the event loop runs, and again on request or when the
 * application becomes active. Checking and launching are coroutines in one task scope; they set
 * the state members and call render, which derives the texts and buttons from them. A successful
 * launch closes the dialog, while a failed one leaves it open with the reason.
 */
#include "features/remote_desktop/remote_desktop_client_dialog.h"

#include "cloud/url_launcher.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "features/remote_desktop/rdp_certificate_probe.h"
#include "features/remote_desktop/rdp_certificate_question.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/dialog_frame.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kClientArea = QStringLiteral("remote-desktop");

} // namespace

RemoteDesktopClientDialog::RemoteDesktopClientDialog(Services services, RemoteDesktopHost host, QWidget *parent)
    : QDialog(parent),
      _s(services),
      _host(std::move(host)),
      _availability(new QLabel),
      _error(new QLabel),
      _close(new QPushButton),
      _install(new QPushButton),
      _checkAgain(new QPushButton),
      _connect(new QPushButton)
{
    setObjectName(QStringLiteral("remoteDesktopClientDialog"));
    const AppLocalizations &t = l10n();
    // The protocol is compared without regard to case; anything other than "rdp" gets the VNC
    // description and icon.
    const bool rdp = _host.protocol.toLower() == QLatin1String("rdp");
    const QString title = QStringLiteral("%1: %2").arg(_host.protocolLabel(), _host.label);
    QVBoxLayout *layout = makeClosableDialogColumn(this, title, 480,
                                                   lineIcon(rdp ? LineIcon::Monitor : LineIcon::Maximize,
                                                            QColor(QStringLiteral("#6366F1")), 18));
    auto *description = new QLabel(rdp ? t.rdpConnectDescription() : t.vncConnectDescription());
    description->setWordWrap(true);
    layout->addWidget(description);
    auto *address = new QLabel(_host.addressLabel());
    address->setObjectName(QStringLiteral("clientAddress"));
    address->setTextFormat(Qt::PlainText);
    address->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(address);
    // value_or treats an unset name like an empty one, so the dereference below happens only when
    // a name is there.
    if (_host.isShared && !_host.projectName.value_or(QString()).isEmpty()) {
        auto *project = new QLabel(*_host.projectName);
        project->setTextFormat(Qt::PlainText);
        project->setStyleSheet(QStringLiteral("color: #6366F1;"));
        layout->addWidget(project);
    }
    _availability->setObjectName(QStringLiteral("clientAvailability"));
    _availability->setTextFormat(Qt::PlainText);
    _availability->setWordWrap(true);
    _availability->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(_availability);
    _error->setObjectName(QStringLiteral("clientError"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setStyleSheet(QStringLiteral("color: #EF4444;"));
    layout->addWidget(_error);
    _close->setObjectName(QStringLiteral("closeButton"));
    _install->setObjectName(QStringLiteral("installButton"));
    _checkAgain->setObjectName(QStringLiteral("checkAgainButton"));
    _connect->setObjectName(QStringLiteral("connectButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *button : {_close, _install, _checkAgain, _connect}) {
        // Push buttons in a QDialog are auto-default, so a focused Close or Install button would
        // otherwise take Enter away from Connect.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    // Enter connects once the viewer is found, wherever the focus is.
    _connect->setDefault(true);
    layout->addLayout(buttons);
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(_install, &QPushButton::clicked, this, &RemoteDesktopClientDialog::openInstallPage);
    connect(_checkAgain, &QPushButton::clicked, this, &RemoteDesktopClientDialog::checkClient);
    connect(_connect, &QPushButton::clicked, this, &RemoteDesktopClientDialog::connectViewer);
    // Catches the return from a browser or installer, so a viewer installed meanwhile is found
    // without a click. The flags keep this from starting a check over a running check or launch.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible() && !_checking && !_connecting)
            checkClient();
    });
    // The first render shows availability as unknown with Connect disabled. The zero timer then
    // starts the check from the event loop, after the constructor has returned.
    render();
    QTimer::singleShot(0, this, &RemoteDesktopClientDialog::checkClient);
}

// Brings the widgets in line with _checking, _connecting, _found and _errorMessage. Call it after
// changing any of them, since nothing else updates the texts and button states.
void RemoteDesktopClientDialog::render()
{
    const AppLocalizations &t = l10n();
    const bool available = _found && _found->available;
    if (_checking) {
        _availability->setText(l10n().rdCheckingForClient(_host.protocolLabel()));
        _availability->setStyleSheet(QString());
    } else {
        // Without a result the text says the availability is unknown, with the same amber border
        // as a missing viewer; green needs a result that says available.
        _availability->setText(_found ? _found->message : l10n().rdClientAvailabilityUnknown());
        _availability->setStyleSheet(available ? QStringLiteral("border: 1px solid #22C55E; border-radius: 8px;")
                                               : QStringLiteral("border: 1px solid #F59E0B; border-radius: 8px;"));
    }
    _error->setVisible(_errorMessage.has_value());
    _error->setText(_errorMessage.value_or(QString()));
    _close->setText(plainLabel(t.close()));
    _close->setEnabled(!_connecting);
    // Not the opposite of available: before the first result both are false, so neither Install
    // nor Check again is offered yet.
    const bool missing = _found && !_found->available;
    _install->setVisible(missing && _found->installUri.has_value());
    _install->setText(plainLabel(t.installClient(_found ? _found->clientName : QString())));
    _install->setEnabled(!_checking);
    _checkAgain->setVisible(missing);
    _checkAgain->setText(plainLabel(t.checkAgain()));
    _checkAgain->setEnabled(!_checking);
    _connect->setText(plainLabel(_connecting ? t.connecting() : t.connect()));
    // Whenever it can connect again (after the check, after a failed start) the focus
    // goes back to Connect, which a disabled button cannot hold.
    const bool couldConnect = _connect->isEnabled();
    _connect->setEnabled(!_checking && !_connecting && available);
    if (!couldConnect && _connect->isEnabled())
        _connect->setFocus();
    // The availability sentence wraps to more lines than the checking line had.
    if (layout()) {
        // Activating the layout first makes it take in the new texts, so the height is computed
        // from them. When no positive height for the current width is available, the size hint's
        // height is used.
        layout()->activate();
        resize(width(), heightForWidth(width()) > 0 ? heightForWidth(width()) : sizeHint().height());
    }
}

void RemoteDesktopClientDialog::checkClient()
{
    _tasks.start(checkTask(), kClientArea, QStringLiteral("remoteDesktop.checkClient"));
}

// Connect is disabled from the first render here until the last one. A failed check keeps the
// earlier _found, so a viewer found before can still be launched, with the error shown beside it.
QCoro::Task<> RemoteDesktopClientDialog::checkTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    _checking = true;
    _errorMessage.reset();
    render();
    try {
        const RemoteDesktopClientAvailability found = co_await guard(_s.companion.checkNativeClient(_host));
        _found = found;
    } catch (const std::exception &failure) {
        // After a cancellation the task ends without touching the members or rendering again.
        if (guard.cancelled())
            co_return;
        _errorMessage = l10n().failureWithDetail(l10n().rdUnableToCheckClient(), failureText(failure));
    }
    _checking = false;
    render();
}

// Repeats the conditions that enable the button, so a launch cannot start without a found viewer
// or during a check or another launch.
void RemoteDesktopClientDialog::connectViewer()
{
    if (!_found || !_found->available || _connecting || _checking)
        return;
    _tasks.start(connectTask(), kClientArea, QStringLiteral("remoteDesktop.launch"));
}

QCoro::Task<> RemoteDesktopClientDialog::connectTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    _connecting = true;
    _errorMessage.reset();
    render();
    // The trust question opens over this dialog; if the dialog goes away before it is asked, the
    // answer is no.
    RemoteDesktopCompanionService::AskTrust askTrust = rdpCertificateQuestion(this);
    try {
        co_await guard(_s.companion.launchNativeRemoteDesktop(_host, std::move(askTrust)));
        // Success leaves _connecting set, so Connect does not become usable again while the dialog
        // closes.
        accept();
        co_return;
    } catch (const std::exception &failure) {
        // The report carries the host's id and protocol and is made before the cancellation test,
        // so a failure of a cancelled launch is reported too but not shown.
        reportFailure(failure, kClientArea, QStringLiteral("remoteDesktop.launch"),
                      {{QStringLiteral("remote_desktop_id"), _host.id}, {QStringLiteral("protocol"), _host.protocol}});
        if (guard.cancelled())
            co_return;
        _errorMessage = failureText(failure);
        AppToast::error(this, _s.settings.state(), *_errorMessage);
    }
    // Only a failed launch gets here; the render enables Connect for another try and moves the
    // focus back to it.
    _connecting = false;
    render();
}

// Opens the address that came with the last check. There is no follow-up here: coming back to the
// application starts a new check, which also clears an error shown by this method.
void RemoteDesktopClientDialog::openInstallPage()
{
    if (!_found || !_found->installUri)
        return;
    if (!_s.urlLauncher.openWebAddress(*_found->installUri)) {
        _errorMessage = l10n().rdCouldNotOpenInstallPage();
        render();
    }
}
