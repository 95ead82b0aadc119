/*
 * Draws the grant cards and the add dialog in each pairing of language and theme and saves three
 * images per pairing, twelve in all. The same JSON grants pass through remoteDesktopGrantCard into
 * an AccessCardView for the first image; the dialog then gives one image before and one after its
 * account box is clicked. Locale and theme are set before the widgets are built, and events are
 * processed before each image so that the layout is up to date.
 */
#include "config/theme.h"
#include "fake_remote_backend.h"
#include "features/projects/access_card_view.h"
#include "features/remote_desktop_grants/add_remote_desktop_access_dialog.h"
#include "features/remote_desktop_grants/remote_desktop_grant_card.h"
#include "l10n/localization_scope.h"
#include "screenshot.h"
#include "test_loop.h"
#include "ui/install_theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// The cards (active managed, unshared existing, failed) and the add dialog for a managed and
// an existing account in both themes, in English and German.
TEST(RemoteDesktopGrantScreenshots, CardsAndAddDialogInBothThemesAndTwoLanguages)
{
    // Grants 1 and 3 leave managed_account out, which counts as managed, so only grant 2 has to
    // say false.
    const QList<QJsonObject> grants{
        {{"id", 1},
         {"status", "active"},
         {"protocol", "vnc"},
         {"host_label", "Design PC"},
         {"hostname", "10.0.0.3"},
         {"port", 5901},
         {"remote_username", "trvx_ana"},
         {"role", "developer"},
         {"server_privilege", "limited_passwordless_sudo"},
         {"permissions", QJsonObject{{"allow_clipboard", true}}},
         {"last_verified_at", "2026-12-19 10:40"}},
        {{"id", 2},
         {"status", "disabled"},
         {"protocol", "rdp"},
         {"host_label", "Build box"},
         {"hostname", "10.0.0.8"},
         {"port", 3389},
         {"remote_username", "owner"},
         {"managed_account", false}},
        {{"id", 3},
         {"status", "provisioning_failed"},
         {"protocol", "rdp"},
         {"host_label", "Test rig"},
         {"hostname", "10.0.0.9"},
         {"port", 3389},
         {"remote_username", "trvx_ana"}},
    };
    for (const char *language : {"en", "de"}) {
        LocalizationScope scope;
        scope.setLocale(QLocale(QLatin1String(language)));
        for (const bool dark : {false, true}) {
            installTheme(dark ? buildDarkTheme() : buildLightTheme());
            const QString suffix = QString(dark ? "dark-" : "light-") + language;
            // On a page of the theme's colour, as the projects panel shows the cards.
            QWidget page;
            page.setAutoFillBackground(true);
            auto *pageLayout = new QVBoxLayout(&page);
            // The layout hands the view to the page, which deletes it, so it is not freed here.
            auto *viewOnPage = new AccessCardView;
            pageLayout->addWidget(viewOnPage);
            AccessCardView &view = *viewOnPage;
            QList<AccessCard> cards;
            // Only grant 3 is given a running action, so one card is drawn busy and two idle.
            for (const QJsonObject &grant : grants)
                cards.append(remoteDesktopGrantCard(
                    grant, grant.value("id").toInt() == 3 ? std::optional<QString>("verify") : std::nullopt));
            view.setCards(cards);
            page.resize(1000, 800);
            page.show();
            processEvents();
            saveScreenshot(&page, "remote-desktop-grant-cards-" + suffix);

            QWidget parent;
            parent.show();
            // On the stack like its parent and declared after it, so it is destroyed first and the
            // parent does not try to delete it.
            AddRemoteDesktopAccessDialog add(
                "vnc", {FakeRemoteBackend::host(3, "vnc")}, "trvx_ana", [](const QString &) {}, &parent);
            add.show();
            processEvents();
            EXPECT_TRUE(showsWhole(&add, add.mainButton()));
            saveScreenshot(&add, "remote-desktop-grant-add-managed-" + suffix);
            // The dialog opens on the managed account and this click turns it to the existing one,
            // so the managed image has to come first.
            add.managedBox()->click();
            processEvents();
            EXPECT_TRUE(showsWhole(&add, add.findChild<QLabel *>("sharesOwnerPassword")));
            saveScreenshot(&add, "remote-desktop-grant-add-existing-" + suffix);
        }
    }
    installTheme(buildDarkTheme());
}
