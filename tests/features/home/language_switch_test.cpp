/*
 * Checks that a form already on screen changes its texts as soon as the language setting changes.
 * The test builds a container over in-memory stores, hands followLocale a callback that fills a
 * label and a button from l10n(), then switches to German and back through the settings provider.
 * No event loop runs between a switch and its checks, so the new texts must be in place when
 * updateLanguageLocal returns.
 */
#include "app/app_container.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "settings/settings_notifier.h"
#include "screenshot.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {
std::unique_ptr<AppContainer> newContainer()
{
    AppDependencies dependencies;
    dependencies.apiUrl = QStringLiteral("http://127.0.0.1:9/api");
    dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
    dependencies.secureStore = std::make_unique<MemorySecureStore>();
    return std::make_unique<AppContainer>(std::move(dependencies));
}
} // namespace

TEST(LanguageSwitch, ChangingTheLanguageSettingRetranslatesShownTextsAtOnce)
{
    // Declared before the form, so it outlives the form when the test ends.
    auto container = newContainer();
    QWidget form;
    auto *title = new QLabel(&form);
    auto *submit = new QPushButton(&form);
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(title);
    layout->addWidget(submit);
    // Nothing else sets these texts, so the English checks below also need this callback to run
    // before any language change.
    followLocale(&form, [&] {
        title->setText(l10n().signInToAccount());
        submit->setText(l10n().signIn());
    });
    form.show();
    EXPECT_EQ(title->text(), "Sign in to your account");
    EXPECT_EQ(submit->text(), "Sign In");

    container->settingsProvider().updateLanguageLocal(QStringLiteral("german"));
    EXPECT_EQ(l10n().localeName, "de");
    EXPECT_EQ(title->text(), "Melden Sie sich bei Ihrem Konto an");
    EXPECT_EQ(submit->text(), "Anmelden");
    // Qt's own texts (line-edit menus and the like) follow with Qt's translation.
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy"), "&Kopieren");
    saveScreenshot(&form, QStringLiteral("language_switch_german"));

    container->settingsProvider().updateLanguageLocal(QStringLiteral("english"));
    EXPECT_EQ(submit->text(), "Sign In");
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy"), "&Copy");
}
