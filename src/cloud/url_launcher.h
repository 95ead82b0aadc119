#pragma once

#include <QUrl>

// Opens addresses in the system browser. Only http and https addresses are handed on:
// an address from the cloud must never start a local program or open a file.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;

    // False when the address is not a web address or the browser could not be started.
    bool openWebAddress(const QUrl &url)
    {
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return false;
        return launch(url);
    }

protected:
    virtual bool launch(const QUrl &url) = 0;
};
