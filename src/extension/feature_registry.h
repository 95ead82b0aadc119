#pragma once

#include "extension/feature.h"

#include <QStringList>

// The views, add actions and objects of every registered feature. The session steps, list
// refreshes and socket events of a feature go where the app says at registration.
class FeatureRegistry {
public:
    // sidebarOrder: view ids in the sidebar's order; views it does not name follow, in
    // the order they were registered.
    FeatureRegistry(SessionHooks &sessionHooks, std::function<void(const FeatureRefresh &)> addRefresh,
                    std::function<void(const FeatureEvent &)> addEvent, QStringList sidebarOrder);

    void add(Feature feature);

    // The views in sidebar order.
    QList<const FeatureView *> views() const;
    const FeatureView *view(const QString &id) const;
    // The view's panel; null for a view without one or an unknown view.
    QWidget *makePanel(const QString &id, FeatureContext context) const;
    const QList<FeatureSummaryCard> &summaryCards() const { return _summaryCards; }
    // Runs the add action of that type; false when no feature has one.
    bool runAddAction(const QString &type, FeatureContext context) const;
    // The grant kinds of the member access page, in their order.
    QList<FeatureAccessKind> accessKinds() const;
    // An object a registered feature keeps (a feature declaring the owner reads its
    // lists); asking for one no feature keeps is a wiring fault and ends the process.
    template <typename T>
    T &object() const
    {
        T *found = _objects.find<T>();
        if (!found)
            qFatal("No registered feature keeps a %s", typeid(T).name());
        return *found;
    }

private:
    // First: what the features own goes after their views and hooks.
    FeatureObjects _objects;
    SessionHooks &_sessionHooks;
    std::function<void(const FeatureRefresh &)> _addRefresh;
    std::function<void(const FeatureEvent &)> _addEvent;
    QStringList _sidebarOrder;
    QList<FeatureView> _views;
    QList<FeatureAddAction> _addActions;
    QList<FeatureSummaryCard> _summaryCards;
    QList<FeatureAccessKind> _accessKinds;
};
