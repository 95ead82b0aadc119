/*
 * Keeps the grid settings in memory and copies each change to the preference store. The
 * constructor loads them once; after that a setter goes through change(), which publishes the new
 * state first and then calls store(). Store failures go to the error sink and do not reach the
 * caller.
 */
#include "features/workspaces/workspace_grid_settings_notifier.h"

#include "core/error_sink.h"
#include "storage/preference_store.h"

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
    // Starts from the defaults and is published only when all four reads are done, so an exception
    // halfway drops the values read so far and leaves the state untouched.
    WorkspaceGridSettings loaded;
    try {
        const auto read = [this](const QString &key, auto &field) {
            const std::optional<QVariant> value = _preferences.value(key);
            bool ok = false;
            const double number = value ? value->toDouble(&ok) : 0;
            // Converts to the field's own type, so a stored 2.9 for the columns becomes 2.
            if (ok)
                field = static_cast<std::remove_reference_t<decltype(field)>>(number);
        };
        read(kColumnsKey, loaded.columns);
        read(kCardHeightKey, loaded.cardHeight);
        read(kColumnSpacingKey, loaded.columnSpacing);
        read(kRowSpacingKey, loaded.rowSpacing);
    } catch (const std::exception &failure) {
        _errors.report(failure, kArea, QStringLiteral("workspaceGrid.load"));
        return;
    }
    setState(loaded);
}

void WorkspaceGridSettingsNotifier::store(const QString &key, double value)
{
    try {
        // The value arrives as a double for every key; the column count is written back as a whole
        // number.
        if (key == kColumnsKey)
            _preferences.setValue(key, int(value));
        else
            _preferences.setValue(key, value);
    } catch (const std::exception &failure) {
        // The new value is already in the state, so a failed write leaves it in use for this run.
        _errors.report(failure, kArea, QStringLiteral("workspaceGrid.store"), {{QStringLiteral("key"), key}});
    }
}

// The field is picked by a member pointer, and T must match both it and the value: int for the
// columns, double for the rest.
template <typename T>
void WorkspaceGridSettingsNotifier::change(T WorkspaceGridSettings::*field, T value, const QString &key)
{
    WorkspaceGridSettings next = state();
    next.*field = value;
    setState(next);
    store(key, value);
}

void WorkspaceGridSettingsNotifier::setColumns(int columns)
{
    change(&WorkspaceGridSettings::columns, columns, kColumnsKey);
}

void WorkspaceGridSettingsNotifier::setCardHeight(double height)
{
    change(&WorkspaceGridSettings::cardHeight, height, kCardHeightKey);
}

void WorkspaceGridSettingsNotifier::setColumnSpacing(double spacing)
{
    change(&WorkspaceGridSettings::columnSpacing, spacing, kColumnSpacingKey);
}

void WorkspaceGridSettingsNotifier::setRowSpacing(double spacing)
{
    change(&WorkspaceGridSettings::rowSpacing, spacing, kRowSpacingKey);
}

// Publishes all four defaults as one change, then writes them one by one; store() catches its own
// failures, so one failed write does not stop the others.
void WorkspaceGridSettingsNotifier::reset()
{
    const WorkspaceGridSettings defaults;
    setState(defaults);
    store(kColumnsKey, defaults.columns);
    store(kCardHeightKey, defaults.cardHeight);
    store(kColumnSpacingKey, defaults.columnSpacing);
    store(kRowSpacingKey, defaults.rowSpacing);
}
