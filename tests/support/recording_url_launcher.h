#pragma once

#include "cloud/url_launcher.h"

#include <QList>

// Records the addresses the app hands to the browser; `accept` false acts as a
// desktop without a browser.
class RecordingUrlLauncher : public UrlLauncher {
public:
    QList<QUrl> opened;
    bool accept = true;

protected:
    bool launch(const QUrl &url) override
    {
        opened.append(url);
        return accept;
    }
};
