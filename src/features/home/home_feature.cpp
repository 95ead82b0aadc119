/*
 * Describes the dashboard as a view and supplies the account's own cards for it. Nothing is read
 * while the feature is being built: the cards hold callbacks that look at the session, the runtime
 * config and the language when called, and the panel is made by a factory. The notifiers and the
 * registry must therefore outlive the feature and its panels.
 */
#include "features/home/home_feature.h"

#include "cloud/runtime_config_notifier.h"
#include "extension/feature_registry.h"
#include "features/home/dashboard_figures.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"

namespace {

// The messages card alone names a request path. The other two ignore the answer and depend on the
// signed-in user, and they lead to the hosts view instead of a web page.
QList<FeatureSummaryCard> accountCards(AuthNotifier &auth, RuntimeConfigNotifier &runtimeConfig)
{
    AuthNotifier *a = &auth;
    // Looks up the user at each call, so a card drawn after a sign-in or a change of user shows
    // the new state.
    const auto setUp = [a] { return dashboard::setUp(a->state().user); };
    return {
        {.name = QStringLiteral("newMessages"),
         .icon = LineIcon::Message,
         .title = [] { return l10n().newMessages(); },
         .path = QStringLiteral("/messages/unread"),
         .listAnswer = false,
         .value = [](const QJsonValue &answer) {
             // toObject gives an empty object for anything that is not one, so an answer of
             // another kind is counted as an empty one.
             return QString::number(dashboard::unreadMessageCount(answer.toObject()));
         },
         .subtitle = [] { return l10n().unreadConversations(); },
         .pageUrl = [&runtimeConfig] { return runtimeConfig.state().messagesUrl; }},
        {.name = QStringLiteral("appSetup"),
         .icon = LineIcon::Download,
         .title = [] { return l10n().appSetup(); },
         .value = [setUp](const QJsonValue &) { return setUp() ? l10n().ready() : l10n().needed(); },
         .subtitle = [setUp] { return setUp() ? l10n().publicKeyAvailable() : l10n().downloadAppToFinishSetup(); },
         .view = views::kHosts},
        {.name = QStringLiteral("accountReadiness"),
         .icon = LineIcon::ShieldCheck,
         .title = [] { return l10n().accountReadiness(); },
         .value = [setUp](const QJsonValue &) { return setUp() ? l10n().ready() : l10n().setupRequired(); },
         .subtitle = [setUp] {
             return setUp() ? l10n().publicKeyAvailableForHostAccess() : l10n().installDesktopOrMobile();
         },
         .view = views::kHosts},
    };
}

} // namespace

Feature homeFeature(DashboardDependencies dashboard, RuntimeConfigNotifier &runtimeConfig,
                    const FeatureRegistry &features)
{
    Feature feature;
    feature.views = {
        {.id = views::kDashboard,
         .icon = LineIcon::Dashboard,
         .label = [] { return l10n().dashboard(); },
         .makePanel = [dashboard, &runtimeConfig, &features](FeatureContext) {
             // The registry is asked when the panel is made, not when this feature is, so cards of
             // features registered in between are included.
             return new DashboardPanel(dashboard, features.summaryCards() + accountCards(dashboard.auth, runtimeConfig));
         },
         .headerBar = false},
    };
    return feature;
}
