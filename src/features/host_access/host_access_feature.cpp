/*
 * Assembles the host grant feature: it builds the account service, wraps it in the grant actions,
 * and hands the access page closures for the card, the buttons and the "ssh" entry. Both action
 * closures share one HostGrantActions object, which therefore lives as long as they do.
 */
#include "features/host_access/host_access_feature.h"

#include "features/host_access/host_access_card.h"
#include "features/projects/project_records.h"
#include "l10n/localization_scope.h"

#include <memory>

Feature hostAccessFeature(HostAccessFoundations f)
{
    Feature feature;
    // The actions hold only a pointer to this service, so the feature takes ownership of it before
    // they are made.
    RemoteHostUserService &accounts = feature.objects.keep(std::make_unique<RemoteHostUserService>(f.accounts));
    const auto actions = std::make_shared<HostGrantActions>(
        HostAccessDependencies{f.api, f.hosts, f.settings, f.errors, HostAccountCalls::of(accounts)});
    FeatureAccessKind kind;
    kind.list = kHostGrantList;
    kind.order = 0;
    kind.adds = {{QStringLiteral("ssh"), LineIcon::Terminal, [] { return l10n().addHost(); },
                  [] { return l10n().createManagedSshSftpAccess(); }, 0,
                  [actions](MemberAccessPage &page) { actions->add(page); }}};
    kind.card = [](MemberAccessPage &page, const QJsonObject &grant) {
        const std::optional<MemberAccessPage::Busy> busy = page.busy(kHostGrantList);
        std::optional<QString> action;
        // The page keeps one busy marker for the list; only the grant with that id gets the action
        // word.
        if (busy && project_records::integer(grant, QStringLiteral("id")) == busy->id)
            action = busy->action;
        return host_access_card::card(grant, action, page.locallyFailed(kHostGrantList));
    };
    kind.act = [actions](MemberAccessPage &page, const QJsonObject &grant, const QString &action) {
        actions->act(page, grant, action);
    };
    feature.accessKinds = {kind};
    return feature;
}
