#include "features/home/home_feature.h"

#include "extension/feature_registry.h"
#include "features/home/dashboard_summary.h"
#include "features/workspaces/workspaces_notifier.h"
#include "inventory/account_lists.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"

namespace {

QWidget *dashboard(AuthNotifier &auth, WorkspacesNotifier &workspaces, AccountLists &lists,
                   const QList<FeatureSummaryCard> &featureCards)
{
    const auto welcome = [&auth] {
        const std::optional<User> &user = auth.state().user;
        const QString name = user ? user->name.value_or(QString()).trimmed() : QString();
        return name.isEmpty() ? l10n().dashboardWelcomeNoName() : l10n().dashboardWelcome(name);
    };
    const auto hasPublicKey = [&auth] {
        const std::optional<User> &user = auth.state().user;
        return user && user->publicKey && !user->publicKey->isEmpty();
    };
    AccountLists *l = &lists;
    QList<DashboardSummary::Card> cards{
        {QStringLiteral("hosts"), LineIcon::Server, [] { return l10n().hosts(); },
         [l] { return QString::number(l->hosts().state().size()); }, {}},
        {QStringLiteral("keys"), LineIcon::Key, [] { return l10n().sshKeys(); },
         [l] { return QString::number(l->keys().state().size()); }, {}},
        {QStringLiteral("snippets"), LineIcon::Code, [] { return l10n().snippets(); },
         [l] { return QString::number(l->snippets().state().size()); }, {}},
    };
    QList<Notifier *> watched{&auth, &workspaces, &l->hosts(), &l->keys(), &l->snippets()};
    for (const FeatureSummaryCard &card : featureCards) {
        cards.append({card.name, card.icon, card.title, card.value, {}});
        watched.append(card.watched);
    }
    cards += QList<DashboardSummary::Card>{
        {QStringLiteral("workspaces"), LineIcon::Workspace, [] { return l10n().workspace(); },
         [&workspaces] { return QString::number(workspaces.state().workspaces.size()); }, {}},
        {QStringLiteral("accountReadiness"), LineIcon::ShieldCheck, [] { return l10n().accountReadiness(); },
         [hasPublicKey] { return hasPublicKey() ? l10n().ready() : l10n().setupRequired(); },
         [hasPublicKey] {
             return hasPublicKey() ? l10n().publicKeyAvailableForHostAccess() : l10n().installDesktopOrMobile();
         }},
    };
    return new DashboardSummary(welcome, cards, watched);
}

} // namespace

Feature homeFeature(AuthNotifier &auth, WorkspacesNotifier &workspaces, AccountLists &lists,
                    const FeatureRegistry &features)
{
    AccountLists *l = &lists;
    Feature feature;
    feature.views = {
        {.id = views::kDashboard,
         .icon = LineIcon::Dashboard,
         .label = [] { return l10n().dashboard(); },
         .makePanel = [&auth, &workspaces, l, &features](FeatureContext) {
             return dashboard(auth, workspaces, *l, features.summaryCards());
         },
         .headerBar = false},
    };
    return feature;
}
