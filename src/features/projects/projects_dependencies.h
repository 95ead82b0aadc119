#pragma once

#include "core/notifier.h"
#include "extension/feature_access.h"

#include <QJsonObject>
#include <functional>

class ApiService;
class AuthNotifier;
class ErrorSink;
class PreferenceStore;
class RuntimeConfigNotifier;
class SettingsNotifier;
class WebPortalService;
class QWidget;

// Bumped when the cloud says the projects changed (the event router's "projects-refresh");
// the open panel reloads.
using ProjectsRefreshNotifier = ValueNotifier<int>;

// What the projects panel and its dialogs use.
struct ProjectsDependencies {
    ApiService &api;
    AuthNotifier &auth;
    // Toasts, and the page size of tables.
    SettingsNotifier &settings;
    // The invite and conversation pages of the web app.
    WebPortalService &webPortal;
    RuntimeConfigNotifier &runtimeConfig;
    ErrorSink &errors;
    // The members' key fingerprints pinned on this device.
    PreferenceStore &preferences;
    ProjectsRefreshNotifier &refresh;
    // The kinds of grant the member access page shows, each registered by its feature.
    std::function<QList<FeatureAccessKind>()> accessKinds = [] { return QList<FeatureAccessKind>{}; };
};
