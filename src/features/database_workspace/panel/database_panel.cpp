#include "features/database_workspace/panel/database_panel.h"

#include "cloud/network_device_id_service.h"
#include "core/error_sink.h"
#include "features/database_services/workspace/database_window_service.h"
#include "features/database_services/workspace/database_workspace_events.h"
#include "features/database_workspace/panel/database_profile_list_model.h"
#include "inventory/account_lists.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

DatabasePanel::DatabasePanel(DatabaseWorkspaceDependencies dependencies, QWidget *parent)
    : QWidget(parent), _d(dependencies), _model(new DatabaseProfileListModel(this)), _list(new QListView(this)),
      _empty(new QLabel(this))
{
    _list->setModel(_model);
    _list->setUniformItemSizes(true);
    _list->setSpacing(2);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setTextFormat(Qt::PlainText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_list, 1);
    layout->addWidget(_empty, 1);
    const auto openAt = [this](const QModelIndex &index) {
        if (index.isValid())
            _tasks.start(open(index.data(DatabaseProfileListModel::ProfileIdRole).toString()), QStringLiteral("database"),
                         QStringLiteral("databasePanel.open"));
    };
    connect(_list, &QListView::activated, this, openAt);
    followLocale(this, [this] { _empty->setText(l10n().noDatabasesYet() + QStringLiteral("\n") +
                                                l10n().usePlusButtonToAddDatabaseConnection()); });
    connect(&_d.lists.databaseProfiles(), &Notifier::changed, this, &DatabasePanel::render);
    render();
}

bool DatabasePanel::showsEmptyState() const
{
    return !_empty->isHidden();
}

void DatabasePanel::render()
{
    _model->setProfiles(_d.lists.databaseProfiles().state().profiles);
    const bool empty = _model->rowCount() == 0;
    _empty->setVisible(empty);
    _list->setVisible(!empty);
}

QCoro::Task<> DatabasePanel::open(QString profileId)
{
    const TaskScope::Guard guard = _tasks.guard();
    DatabaseProfilesNotifier &profiles = _d.lists.databaseProfiles();
    std::exception_ptr failure;
    try {
        const std::optional<DatabaseProfile> profile = co_await profiles.markOpened(profileId);
        if (guard.cancelled() || !profile)
            co_return;
        const QString deviceId = co_await _d.deviceId.getID();
        if (guard.cancelled())
            co_return;
        const DatabaseWorkspaceOpenRequest request{*profile, std::nullopt, deviceId, _d.locale.state().name()};
        co_await _d.windows.open(request, databaseWorkspaceCallbacks(profiles, _d.api, *profile));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || guard.cancelled())
        co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        reportFailure(error, QStringLiteral("database"), QStringLiteral("databasePanel.open"));
        AppToast::error(this, _d.settings.state(), failureText(error));
    }
}
