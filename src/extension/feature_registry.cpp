/*
 * Collects what features contribute and answers lookups by view id and add type. add() moves a
 * feature's lists and objects into the registry, and passes its session hooks, refreshes and
 * events on to the targets given to the constructor. Sorting happens on reading, on copies, so the
 * stored lists keep registration order.
 */
#include "extension/feature_registry.h"

#include <algorithm>

FeatureRegistry::FeatureRegistry(SessionHooks &sessionHooks, std::function<void(const FeatureRefresh &)> addRefresh,
                                 std::function<void(const FeatureEvent &)> addEvent, QStringList sidebarOrder)
    : _sessionHooks(sessionHooks), _addRefresh(std::move(addRefresh)), _addEvent(std::move(addEvent)),
      _sidebarOrder(std::move(sidebarOrder))
{
}

void FeatureRegistry::add(Feature feature)
{
    _views.append(std::move(feature.views));
    _addActions.append(std::move(feature.addActions));
    _summaryCards.append(std::move(feature.summaryCards));
    _accessKinds.append(std::move(feature.accessKinds));
    _objects.takeAll(std::move(feature.objects));
    _sessionHooks.endChildProcesses.append(std::move(feature.sessionHooks.endChildProcesses));
    _sessionHooks.closeTabs.append(std::move(feature.sessionHooks.closeTabs));
    _sessionHooks.liveWork.append(std::move(feature.sessionHooks.liveWork));
    // A single function rather than a list: a later feature that sets it replaces the earlier one,
    // and a feature without it leaves it alone.
    if (feature.sessionHooks.refreshMachines)
        _sessionHooks.refreshMachines = std::move(feature.sessionHooks.refreshMachines);
    for (const FeatureRefresh &refresh : feature.refreshes)
        _addRefresh(refresh);
    for (const FeatureEvent &event : feature.events)
        _addEvent(event);
}

QList<const FeatureView *> FeatureRegistry::views() const
{
    QList<const FeatureView *> ordered;
    // These pointers lead into _views, so they must not be kept across a later add(), which may
    // move the elements.
    for (const FeatureView &view : _views)
        ordered.append(&view);
    const auto rank = [this](const FeatureView *view) {
        const qsizetype at = _sidebarOrder.indexOf(view->id);
        // With three ids in the order, a view it does not name ranks 3, behind 0 to 2. Unnamed
        // views tie, and the stable sort keeps them as registered.
        return at < 0 ? _sidebarOrder.size() : at;
    };
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&rank](const FeatureView *a, const FeatureView *b) { return rank(a) < rank(b); });
    return ordered;
}

const FeatureView *FeatureRegistry::view(const QString &id) const
{
    for (const FeatureView &view : _views)
        if (view.id == id)
            return &view;
    return nullptr;
}

QWidget *FeatureRegistry::makePanel(const QString &id, FeatureContext context) const
{
    const FeatureView *found = view(id);
    return found && found->makePanel ? found->makePanel(context) : nullptr;
}

bool FeatureRegistry::runAddAction(const QString &type, FeatureContext context) const
{
    for (const FeatureAddAction &action : _addActions)
        if (action.type == type) {
            // The first match wins; a later action with the same type is not run.
            action.run(context);
            return true;
        }
    return false;
}

QList<FeatureAccessKind> FeatureRegistry::accessKinds() const
{
    QList<FeatureAccessKind> ordered = _accessKinds;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const FeatureAccessKind &a, const FeatureAccessKind &b) { return a.order < b.order; });
    return ordered;
}
