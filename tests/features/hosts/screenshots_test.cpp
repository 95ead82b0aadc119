#include "fake_cloud.h"
#include "inventory/account_lists.h"
#include "config/theme.h"
#include "features/hosts/host_dialog.h"
#include "features/hosts/hosts_panel.h"
#include "features/hosts/keys_panel.h"
#include "screenshot.h"
#include "ui/install_theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

struct HostsScreenshots : HostsWidgetTest {
    HostsScreenshots()
    {
        const qint64 web = f.cloud.add("/hosts/groups", {{"name", "Web servers"}, {"color", "#22c55e"}});
        f.cloud.add("/hosts/groups", {{"name", "Staging"}, {"color", "#f59e0b"}});
        f.cloud.add("/hosts", {{"label", "shared-db"}, {"hostname", "10.20.0.4"}, {"username", "postgres"},
                               {"is_team_host", true}, {"team_id", 4}, {"project_name", "Platform"},
                               {"remote_os", "linux"}, {"allow_sftp", false}});
        f.cloud.add("/hosts", {{"label", "web-1"}, {"hostname", "192.168.1.21"}, {"group_id", web},
                               {"remote_os", "linux"}, {"color", "#22c55e"}});
        f.cloud.add("/hosts", {{"label", "web-2 with a rather long name"}, {"hostname", "web-2.internal.example.com"},
                               {"username", "deploy"}, {"group_id", web}, {"remote_os", "Darwin"}});
        f.cloud.add("/hosts", {{"label", "build box"}, {"hostname", "100.72.3.9"}, {"username", "ci"},
                               {"remote_os", "windows"}, {"color", "#3b82f6"}});
        f.cloud.add("/keys", {{"name", "laptop ed25519"}, {"created_at", "2025-03-07T10:00:00Z"}});
        f.cloud.add("/keys", {{"name", "deploy key"}, {"created_at", "2025-11-21T08:00:00Z"}});
        f.cloud.add("/keys", {{"name", "team key"}, {"is_team_key", true}, {"project_name", "Platform"}});
        runTask(f.lists().hosts().fetch());
        runTask(f.lists().groups().fetch());
        runTask(f.lists().keys().fetch());
        window.resize(1100, 720);
    }
    ~HostsScreenshots() override { installTheme(buildDarkTheme()); }

    template <typename Panel>
    void shoot(const QString &name, const QString &layout)
    {
        f.container->viewLayoutProvider().set(layout);
        auto *panel = new Panel(f.dependencies(), &window);
        panel->setGeometry(window.rect());
        panel->show();
        processEvents();
        saveScreenshot(&window, name);
        delete panel;
    }
};

TEST_F(HostsScreenshots, PanelsAndTheHostDialogInBothThemes)
{
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        installTheme(mode == ThemeMode::Light ? buildLightTheme() : buildDarkTheme());
        const QString theme = mode == ThemeMode::Light ? "light" : "dark";
        shoot<HostsPanel>("hosts-panel-list-" + theme, "list");
        shoot<HostsPanel>("hosts-panel-grid-" + theme, "grid");
        shoot<KeysPanel>("keys-panel-grid-" + theme, "grid");
        shoot<KeysPanel>("keys-panel-list-" + theme, "list");
        HostDialog dialog(f.dependencies(), f.lists().hosts().state()[1], std::nullopt, std::nullopt, &window);
        dialog.show();
        dialog.usernameEdit()->setText("");
        dialog.save();
        processEvents();
        saveScreenshot(&dialog, "host-dialog-" + theme);
        for (QWidget *shown : QList<QWidget *>{dialog.testButton(), dialog.saveButton(), dialog.status()})
            EXPECT_TRUE(showsWhole(&dialog, shown)) << theme.toStdString();
    }
}

} // namespace
