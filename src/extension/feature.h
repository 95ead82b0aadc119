#pragma once

#include "core/session_hooks.h"
#include "ui/line_icons.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;
class TaskScope;

// Where a feature's panel or add action runs: the home frame's widget (the parent of its
// dialogs) and the frame's task scope, which outlives any one panel.
struct FeatureContext {
    QWidget *frame;
    TaskScope &tasks;
    // The panel shown now (a header button may act on it).
    QWidget *currentPanel = nullptr;
    // A panel hides the header's add button while it shows a sub-view of its own (true).
    std::function<void(bool hidden)> setAddHidden = {};
};

// One sidebar view: its entry and the panel shown while it is selected.
struct FeatureView {
    QString id;
    LineIcon icon;
    // The sidebar label; also the panel's title unless a title is given.
    std::function<QString()> label;
    std::function<QString()> title = {};
    // The header's labelled add button, when the view has one.
    std::function<std::optional<QString>()> addLabel = {};
    // The add action the header's add button runs.
    QString addType = {};
    // Whether the sidebar lists the view now; always when not given.
    std::function<bool()> listed = {};
    // Made when the view is selected, deleted when another is; none shows an empty area.
    std::function<QWidget *(FeatureContext context)> makePanel = {};
};

// An add action of the header ("host", "key", "portForward", ...).
struct FeatureAddAction {
    QString type;
    std::function<void(FeatureContext context)> run;
};

// A cloud list the feature reloads when the cloud says it changed ("data-changed" with
// this resource key, and after the event socket comes back).
struct FeatureRefresh {
    QString key;
    std::function<QCoro::Task<>()> reload;
};

// What one feature contributes to the app. Signals of the cloud events it handles are
// connected by the feature itself when it is built.
struct Feature {
    QList<FeatureView> views;
    QList<FeatureAddAction> addActions;
    // Child processes to end and tabs to close on sign-out and revocation.
    SessionHooks sessionHooks;
    QList<FeatureRefresh> refreshes;
};
