/*
 * Registers one view and one add action under the type "project", plus the invitation cards for
 * the summary. The dialog raises the shared refresh count, and the panel listens to it, so the two
 * never hold each other.
 */
#include "features/projects/projects_feature.h"

#include "features/projects/invitation_cards.h"
#include "features/projects/project_dialog.h"
#include "features/projects/projects_panel.h"
#include "l10n/localization_scope.h"
#include "settings/navigation.h"

Feature projectsFeature(ProjectsDependencies d)
{
    Feature feature;
    feature.views = {{.id = views::kProjects,
                      .icon = LineIcon::Folder,
                      .label = [] { return l10n().projects(); },
                      .addLabel = [] { return std::optional<QString>(l10n().createProject()); },
                      .addType = QStringLiteral("project"),
                      .makePanel = [d](FeatureContext context) -> QWidget * {
                          // The panel calls this callback without testing it, so a context that
                          // has none gets an empty function.
                          return new ProjectsPanel(d, context.setAddHidden ? context.setAddHidden : [](bool) {});
                      },
                      .headerActions = {.labelledAdd = true}}};
    feature.addActions = {{QStringLiteral("project"), [d](FeatureContext context) {
                               // The dialog's callback keeps this pointer, so the notifier must
                               // outlive the dialog. A count going from 4 to 5 sets off the
                               // reload.
                               ProjectsRefreshNotifier *refresh = &d.refresh;
                               auto *dialog = new ProjectDialog(
                                   {d.api, d.settings, d.errors, [refresh] { refresh->set(refresh->state() + 1); }},
                                   context.frame);
                               dialog->setAttribute(Qt::WA_DeleteOnClose);
                               dialog->open();
                           }}};
    feature.summaryCards = invitationCards(d.runtimeConfig);
    return feature;
}
