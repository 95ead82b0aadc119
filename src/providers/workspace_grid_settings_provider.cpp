/*
 * Keeps the layout numbers of the workspace grid in memory and in the preference store. The
 * constructor loads the saved values over the defaults. Each setter then publishes the new state
 * first and saves its one key afterwards, so the view does not depend on the write succeeding.
 */
#include "providers/workspace_grid_settings_provider.h"

#include "core/error_sink.h"
#include "services/preference_store.h"

namespace {

const QString kArea = QStringLiteral("workspaces");

} // namespace

WorkspaceGridSettingsNotifier::WorkspaceGridSettingsNotifier(PreferenceStore &preferences, ErrorSink &errors,
                                                             QObject *parent)
    : StateNotifier<WorkspaceGridSettings>(WorkspaceGridSettings{}, parent), _preferences(preferences), _errors(errors)
{
    load();
}

// A key that is missing or unreadable keeps its default.
void WorkspaceGridSettingsNotifier::load()
{
    // Starts from the defaults, since read touches a field only when its key holds a number.
    WorkspaceGridSettings loaded;
    try {
        const auto read = [this](const QString &key, auto &field) {
            const std::optional<QVariant> value = _preferences.value(key);
            bool ok = false;
            const double number = value ? value->toDouble(&ok) : 0;
            // Every value is read as a double and cast to the type of its field, so one lambda
            // serves them all.
            if (ok)
                field = static_cast<std::remove_reference_t<decltype(field)>>(number);
        };
        read(kColumnsKey, loaded.columns);
        read(kCardHeightKey, loaded.cardHeight);
        read(kColumnSpacingKey, loaded.columnSpacing);
        read(kRowSpacingKey, loaded.rowSpacing);
    } catch (const std::exception &failure) {
        _errors.report(failure, kArea, QStringLiteral("workspaceGrid.load"));
        // An exception drops everything read so far, so a half-loaded set is not published.
        return;
    }
    setState(loaded);
}

// Takes each value as a double and turns the column count back into an int before saving. A failed
// write is reported with its key, and the published state keeps the new value.
void WorkspaceGridSettingsNotifier::store(const QString &key, double value)
{
    try {
        if (key == kColumnsKey)
            _preferences.setValue(key, int(value));
        else
            _preferences.setValue(key, value);
    } catch (const std::exception &failure) {
        _errors.report(failure, kArea, QStringLiteral("workspaceGrid.store"), {{QStringLiteral("key"), key}});
    }
}

void WorkspaceGridSettingsNotifier::setColumns(int columns)
{
    WorkspaceGridSettings next = state();
    next.columns = columns;
    setState(next);
    store(kColumnsKey, columns);
}

void WorkspaceGridSettingsNotifier::setCardHeight(double height)
{
    WorkspaceGridSettings next = state();
    next.cardHeight = height;
    setState(next);
    store(kCardHeightKey, height);
}

void WorkspaceGridSettingsNotifier::setColumnSpacing(double spacing)
{
    WorkspaceGridSettings next = state();
    next.columnSpacing = spacing;
    setState(next);
    store(kColumnSpacingKey, spacing);
}

void WorkspaceGridSettingsNotifier::setRowSpacing(double spacing)
{
    WorkspaceGridSettings next = state();
    next.rowSpacing = spacing;
    setState(next);
    store(kRowSpacingKey, spacing);
}

// Writes the defaults over the saved values and does not remove the keys. Each key is stored
// separately, so one failed write does not stop the others.
void WorkspaceGridSettingsNotifier::reset()
{
    const WorkspaceGridSettings defaults;
    setState(defaults);
    store(kColumnsKey, defaults.columns);
    store(kCardHeightKey, defaults.cardHeight);
    store(kColumnSpacingKey, defaults.columnSpacing);
    store(kRowSpacingKey, defaults.rowSpacing);
}
