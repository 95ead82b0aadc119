#pragma once

#include "core/session_hooks.h"
#include "extension/feature_access.h"
#include "extension/feature_objects.h"
#include "ui/line_icons.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class Notifier;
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

// An entry of the header's add menu: it runs the add action of its type.
struct FeatureAddMenuEntry {
    LineIcon icon;
    std::function<QString()> title;
    std::function<QString()> description;
    QString addType;
    // Whether the menu offers it now (the user's rights); always when not given.
    std::function<bool()> listed = {};
};

// The buttons a view asks for beside its title in the header bar; none unless asked for.
struct FeatureHeaderActions {
    // A "+" menu; shown while one of its entries is listed.
    QList<FeatureAddMenuEntry> addMenu = {};
    // A "+" button running the view's addType, its tooltip the view's addLabel.
    bool addButton = false;
    // The list and grid switch of the view layout.
    bool layoutToggle = false;
    // A refresh button.
    std::function<void(FeatureContext context)> refresh = {};
    // A button with the view's addLabel running its addType (hidden while the panel asks).
    bool labelledAdd = false;
};

// One sidebar view: its entry and the panel shown while it is selected.
struct FeatureView {
    QString id;
    LineIcon icon;
    // The sidebar label; also the panel's title unless a title is given.
    std::function<QString()> label;
    std::function<QString()> title = {};
    // The text of the header's add button (see headerActions), when the view has one.
    std::function<std::optional<QString>()> addLabel = {};
    // The add action the header's add button runs.
    QString addType = {};
    // Whether the sidebar lists the view now; always when not given.
    std::function<bool()> listed = {};
    // Made when the view is selected, deleted when another is; none shows an empty area.
    std::function<QWidget *(FeatureContext context)> makePanel = {};
    FeatureHeaderActions headerActions = {};
    // Whether the panel shows under a header bar with its title and actions.
    bool headerBar = true;
    // What listed() reads: the sidebar and the frame look again when one of them changes.
    QList<Notifier *> listedBy = {};
    // Selected while not listed (a right the user lost), the frame goes to the dashboard.
    bool leaveWhenUnlisted = false;
};

// An add action of the header ("host", "key", "portForward", ...).
struct FeatureAddAction {
    QString type;
    std::function<void(FeatureContext context)> run;
};

// A cloud list of the feature: loaded when the home screen is shown and after the event
// socket comes back, reloaded (debounced) on every "data-changed" naming this resource as
// the cloud sends it ("monitor", "machines").
struct FeatureRefresh {
    QString key;
    std::function<QCoro::Task<>()> reload;
    // Loaded as the home screen is made rather than after its first paint: what restored
    // tabs need in front of the person (the workspaces, the cloud's sessions).
    bool beforeFirstPaint = false;
};

// A cloud socket message the feature handles by its "type" ("monitor-status"), handed
// over while the home screen is shown.
struct FeatureEvent {
    QString type;
    std::function<void(const QJsonObject &message)> handle;
};

// A card of the home dashboard: a figure of the account with what a click opens.
struct FeatureSummaryCard {
    QString name;
    LineIcon icon;
    std::function<QString()> title;
    // The cloud request behind the value, made on each load of the dashboard beside the other
    // cards' ("/machines"); a failed one counts as an empty answer. None: the value reads
    // what the app holds.
    QString path = {};
    // Whether the answer is a list (else an object).
    bool listAnswer = true;
    // The value and the line under it, from the request's answer (null without a path).
    std::function<QString(const QJsonValue &answer)> value = {};
    std::function<QString()> subtitle = {};
    // Hidden, and its request not made, for a user the company limits (a company worker
    // without a role, a company member).
    bool restricted = false;
    // What a click opens: a page in the browser, or else a view of the app.
    std::function<QString()> pageUrl = {};
    QString view = {};
};

// What one feature contributes to the app.
struct Feature {
    QList<FeatureView> views;
    QList<FeatureAddAction> addActions;
    // Child processes to end and tabs to close on sign-out and revocation.
    SessionHooks sessionHooks;
    QList<FeatureRefresh> refreshes;
    QList<FeatureEvent> events;
    QList<FeatureSummaryCard> summaryCards;
    // Kinds of grant shown on a project member's access page.
    QList<FeatureAccessKind> accessKinds;
    // Its lists and services, which the registry keeps and lends.
    FeatureObjects objects;
};
