#pragma once

#include "core/notifier.h"

class ErrorSink;
class PreferenceStore;

// How a workspace grid tiles its terminal cards. Device settings: shared by every
// workspace and account on this device, never sent to the cloud.
struct WorkspaceGridSettings {
    int columns = 2; // 0: chosen from the width
    double cardHeight = 400;
    double columnSpacing = 10;
    double rowSpacing = 10;

    bool operator==(const WorkspaceGridSettings &) const = default;
};

// Holds the grid settings of this device; each setter shows its value first, then
// stores its one key. Nothing is clamped: the popover's controls offer the bounds.
// Read and write failures are reported and never shown; the values in use stay.
class WorkspaceGridSettingsNotifier : public StateNotifier<WorkspaceGridSettings> {
    Q_OBJECT
public:
    static inline const QString kColumnsKey = QStringLiteral("workspaceGridColumns");
    static inline const QString kCardHeightKey = QStringLiteral("workspaceGridCardHeight");
    static inline const QString kColumnSpacingKey = QStringLiteral("workspaceGridColumnSpacing");
    static inline const QString kRowSpacingKey = QStringLiteral("workspaceGridRowSpacing");

    WorkspaceGridSettingsNotifier(PreferenceStore &preferences, ErrorSink &errors, QObject *parent = nullptr);

    void setColumns(int columns);
    void setCardHeight(double height);
    void setColumnSpacing(double spacing);
    void setRowSpacing(double spacing);
    // The defaults, every key written again even when it holds them already.
    void reset();

private:
    void load();
    void store(const QString &key, double value);
    template <typename T>
    void change(T WorkspaceGridSettings::*field, T value, const QString &key);

    PreferenceStore &_preferences;
    ErrorSink &_errors;
};
