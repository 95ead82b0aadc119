#pragma once

#include "cloud/url_launcher.h"

// The system browser through the desktop's URL handler.
class DesktopUrlLauncher : public UrlLauncher {
protected:
    bool launch(const QUrl &url) override;
};
