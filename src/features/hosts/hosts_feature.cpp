/*
 * Describes the four views with their titles, panels and header actions, and the dialogs that
 * their add actions open. The `addType` of a view and the type in a header menu entry use the same
 * texts as the keys in `addActions`: "host" in either one belongs to the host dialog. The lambdas
 * run later and hold copies of `d`, a struct of references, so the objects behind it and `tabs`
 * must outlive the feature. A host opened in the panel comes back as a signal and is turned into a
 * tab here.
 */
#include "features/hosts/hosts_feature.h"

#include "core/task_scope.h"
#include "inventory_ui/group_dialog.h"
#include "features/hosts/host_dialog.h"
#include "features/hosts/host_open_request.h"
#include "features/hosts/hosts_panel.h"
#include "features/hosts/key_dialog.h"
#include "features/hosts/keys_panel.h"
#include "features/hosts/known_hosts_panel.h"
#include "features/hosts/snippet_dialog.h"
#include "features/hosts/snippets_panel.h"
#include "features/terminal/tabs_notifier.h"
#include "inventory/account_lists.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"

namespace {

// The panel has chosen and selected the workspace already. The connect dialog's typed
// login goes on the tab instead of the host's stored one.
void openHost(const HostOpenRequest &request, HostsDependencies d, TabsNotifier &tabs, TaskScope &tasks)
{
    d.sidebarView.set(views::kWorkspaces);
    // Only the terminal path takes the typed credentials. `connectHost` returns a task, which the
    // scope runs, while `openSftp` is a plain call.
    if (request.kind == HostOpenKind::Sftp)
        tabs.openSftp(request.host, request.workspaceId);
    else
        tasks.start(tabs.connectHost(request.host, request.workspaceId, request.credentials), QStringLiteral("hosts"),
                    QStringLiteral("hosts.connect"));
}

void openDialog(QDialog *dialog)
{
    // `open` returns at once and the dialog deletes itself when closed, so callers keep no pointer
    // to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace

Feature hostsFeature(HostsDependencies d, TabsNotifier &tabs)
{
    // Worked out at each call instead of once here, because the user and the company access can
    // change while the feature is in use.
    const auto rights = [d] { return canManageAccountResources(d.auth.state().user, d.lists.companyAccess().state()); };
    Feature feature;
    feature.views = {
        {.id = views::kHosts,
         .icon = LineIcon::Server,
         .label = [] { return l10n().hosts(); },
         .addLabel = [] { return std::optional<QString>(l10n().addHost()); },
         .addType = QStringLiteral("host"),
         .makePanel =
             [d, &tabs](FeatureContext context) -> QWidget * {
                 auto *panel = new HostsPanel(d);
                 // The slot below runs after this function has returned and its `context` is gone,
                 // so it keeps the address of the task scope instead.
                 TaskScope *tasks = &context.tasks;
                 // With the frame as receiver, the connection ends as soon as either the panel or
                 // the frame is destroyed.
                 QObject::connect(panel, &HostsPanel::hostOpenRequested, context.frame,
                                  [d, &tabs, tasks](const HostOpenRequest &request) { openHost(request, d, tabs, *tasks); });
                 return panel;
             },
         .headerActions = {.addMenu = {{LineIcon::Folder, [] { return l10n().addGroup(); },
                                        [] { return l10n().createHostGroupDescription(); }, QStringLiteral("group")},
                                       {LineIcon::Server, [] { return l10n().addHost(); },
                                        [] { return l10n().addHostAccessDescription(); }, QStringLiteral("host"), rights}},
                           .layoutToggle = true}},
        {.id = views::kSnippets,
         .icon = LineIcon::Code,
         .label = [] { return l10n().snippets(); },
         .addLabel = [] { return std::optional<QString>(l10n().addSnippet()); },
         .addType = QStringLiteral("snippet"),
         .makePanel = [d](FeatureContext) -> QWidget * { return new SnippetsPanel(d); },
         .headerActions = {.addButton = true, .layoutToggle = true}},
        {.id = views::kKeys,
         .icon = LineIcon::Key,
         .label = [] { return l10n().sshKeys(); },
         .addLabel = [] { return std::optional<QString>(l10n().addSshKey()); },
         .addType = QStringLiteral("key"),
         .makePanel = [d](FeatureContext) -> QWidget * { return new KeysPanel(d); },
         .headerActions = {.addButton = true, .layoutToggle = true}},
        {.id = views::kKnownHosts,
         .icon = LineIcon::ShieldCheck,
         .label = [] { return l10n().knownHosts(); },
         .makePanel = [d](FeatureContext) -> QWidget * { return new KnownHostsPanel(d); },
         .headerActions = {.layoutToggle = true}},
    };
    // The host action checks the rights itself when it runs, so without them nothing opens,
    // whichever way it was reached.
    feature.addActions = {
        {QStringLiteral("host"),
         [d, rights](FeatureContext context) {
             if (rights())
                 openDialog(new HostDialog(d, std::nullopt, std::nullopt, std::nullopt, context.frame));
         }},
        {QStringLiteral("key"), [d](FeatureContext context) { openDialog(new KeyDialog(d, std::nullopt, context.frame)); }},
        {QStringLiteral("snippet"),
         [d](FeatureContext context) { openDialog(new SnippetDialog(d, std::nullopt, context.frame)); }},
        {QStringLiteral("group"),
         [d](FeatureContext context) {
             // The coroutine lambda captures nothing and takes its values as parameters.
             // Parameters are copied into the coroutine's frame, while captures would be gone with
             // the temporary lambda once this statement ends.
             context.tasks.start(
                 [](QWidget *parent, HostsDependencies hosts) -> QCoro::Task<> {
                     // The empty optional stands for a new group; the hosts panel passes an
                     // existing one to edit it.
                     co_await GroupDialog::ask(parent, hosts.lists.groups(), hosts.settings, std::optional<HostGroup>());
                 }(context.frame, d),
                 QStringLiteral("hosts"), QStringLiteral("groups.dialog"));
         }},
    };
    return feature;
}
