/*
 * Passes a URL to the desktop's handler and returns Qt's verdict.
 */
#include "cloud/desktop_url_launcher.h"

#include <QDesktopServices>

bool DesktopUrlLauncher::launch(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
