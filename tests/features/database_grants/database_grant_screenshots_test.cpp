/*
 * Renders the grant cards and the add and permissions dialogs to image files, once for each
 * pairing of two languages and two themes. Language is the outer loop and theme the inner one, and
 * both are set before any widget is built, so the widgets pick them up on creation. Each window is
 * shown and the event loop run before its picture is taken.
 */
#include "config/theme.h"
#include "features/database_grants/add_database_access_dialog.h"
#include "features/database_grants/database_grant_card.h"
#include "features/database_grants/database_grant_permissions.h"
#include "features/database_grants/database_permissions_dialog.h"
#include "features/projects/access_card_view.h"
#include "l10n/localization_scope.h"
#include "screenshot.h"
#include "test_loop.h"
#include "ui/install_theme.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// The cards (active, disabled, failed) and the add and permissions dialogs in both themes,
// in English and German, each shown whole.
TEST(DatabaseGrantScreenshots, CardsAndDialogsInBothThemesAndTwoLanguages)
{
    // The grants differ in status, engine and role. The third has neither role nor permissions, so
    // its card shows the fallback texts.
    const QList<QJsonObject> grants{
        {{"id", 1},
         {"status", "active"},
         {"database_label", "orders"},
         {"database_engine", "postgresql"},
         {"database_username", "trvx_t4_u21"},
         {"role", "analyst"},
         {"permissions", database_grants::roleDefaults("analyst")}},
        {{"id", 2},
         {"status", "disabled"},
         {"database_label", "billing"},
         {"database_engine", "mysql"},
         {"database_username", "trvx_t4_u21"},
         {"role", "developer"},
         {"permissions", database_grants::roleDefaults("developer")}},
        {{"id", 3},
         {"status", "verification_failed"},
         {"database_label", "metrics"},
         {"database_engine", "redis"},
         {"database_username", "trvx_t4_u21"}},
    };
    DatabaseProfile profile;
    profile.id = "5";
    profile.name = "orders";
    profile.engine = DatabaseEngine::postgresql;
    for (const char *language : {"en", "de"}) {
        // Lives for one round of the outer loop, so the language holds for both themes.
        LocalizationScope scope;
        scope.setLocale(QLocale(QLatin1String(language)));
        for (const bool dark : {false, true}) {
            installTheme(dark ? buildDarkTheme() : buildLightTheme());
            // Keeps the pictures of the four rounds apart, for example
            // "database-grant-cards-dark-de".
            const QString suffix = QString(dark ? "dark-" : "light-") + language;
            // On a page of the theme's colour, as the projects panel shows the cards.
            QWidget page;
            page.setAutoFillBackground(true);
            auto *pageLayout = new QVBoxLayout(&page);
            // The layout takes the view over as a child of the page, so it goes when the page does
            // at the end of the round.
            auto *viewOnPage = new AccessCardView;
            pageLayout->addWidget(viewOnPage);
            AccessCardView &view = *viewOnPage;
            QList<AccessCard> cards;
            for (const QJsonObject &grant : grants)
                cards.append(databaseGrantCard(grant, std::nullopt));
            view.setCards(cards);
            page.resize(1000, 760);
            page.show();
            // Lets the layout and painting that show() has queued take place before the picture is
            // taken.
            processEvents();
            saveScreenshot(&page, "database-grant-cards-" + suffix);

            QWidget parent;
            parent.show();
            AddDatabaseAccessDialog add({profile}, &parent);
            add.show();
            processEvents();
            // EXPECT and not ASSERT, so the picture is still saved when the check fails and can be
            // looked at.
            EXPECT_TRUE(showsWhole(&add, add.findChild<QPushButton *>("provisionAccess")));
            saveScreenshot(&add, "database-grant-add-" + suffix);
            DatabasePermissionsDialog permissions(database_grants::roleDefaults("operator"), "operator", &parent);
            permissions.show();
            processEvents();
            EXPECT_TRUE(showsWhole(&permissions, permissions.findChild<QPushButton *>("applyPermissions")));
            saveScreenshot(&permissions, "database-grant-permissions-" + suffix);
        }
    }
    installTheme(buildDarkTheme());
}
