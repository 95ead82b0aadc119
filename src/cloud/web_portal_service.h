#pragma once

#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

class ApiService;
class ErrorSink;
class UrlLauncher;

// Opens a page of the web app in the browser, already signed in when the cloud can
// issue a web sign-in address for this session.
class WebPortalService {
public:
    WebPortalService(ApiService &api, UrlLauncher &launcher, ErrorSink &errors)
        : _api(api), _launcher(launcher), _errors(errors)
    {
    }

    // target: "settings", "activated", "messages" or "support" (anything else is
    // "settings"). Fails when neither the cloud nor the fallback gives an address, or
    // the browser does not open.
    QCoro::Task<> open(QString target, QString fallbackUrl, QJsonObject params = {});

    static QString normalizeTarget(const QString &target);

private:
    ApiService &_api;
    UrlLauncher &_launcher;
    ErrorSink &_errors;
};
