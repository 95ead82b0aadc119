#include "features/database_workspace/database_workspace_feature.h"

#include "features/database_workspace/panel/database_panel.h"
#include "l10n/localization_scope.h"
#include "settings/navigation.h"

Feature databaseWorkspaceFeature(DatabaseWorkspaceDependencies dependencies)
{
    Feature feature;
    feature.views = {{.id = views::kDatabase,
                      .icon = LineIcon::Database,
                      .label = [] { return l10n().database(); },
                      .addLabel = [] { return std::optional<QString>(l10n().addDatabase()); },
                      .makePanel = [dependencies](FeatureContext) -> QWidget * { return new DatabasePanel(dependencies); }}};
    return feature;
}
