#pragma once

#include "core/notifier.h"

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
    // Opens the add dialog of a kind of access ("ssh", "rdp", "vnc", "database") for a
    // member; the kinds without a dialog yet are shown disabled.
    std::function<bool(const QString &kind)> canAddAccess = [](const QString &) { return false; };
    std::function<void(QWidget *parent, const QString &kind, const QJsonObject &project, const QJsonObject &member)>
        addAccess = {};
};
