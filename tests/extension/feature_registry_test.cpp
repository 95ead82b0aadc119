/*
 * Hands small features to a FeatureRegistry and checks what comes out: the order of the views, the
 * panel or add action that a key reaches, and the session steps merged into the app's own. The
 * fixture gives the registry its hooks, two recording callbacks and a sidebar order. Each test
 * fills its features first and then moves them into add(), since everything afterwards is asked of
 * the registry alone.
 */
#include "core/task_scope.h"
#include "extension/feature_registry.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The label repeats the id, so calling label() on a view found later shows that the right callback
// came along with it.
FeatureView view(const QString &id)
{
    return {.id = id, .icon = LineIcon::Server, .label = [id] { return id; }};
}

QStringList ids(const QList<const FeatureView *> &views)
{
    QStringList result;
    for (const FeatureView *entry : views)
        result.append(entry->id);
    return result;
}

struct RegistryFixture : ::testing::Test {
    // Members are built in the order they are declared. The registry is constructed with these
    // hooks and add() changes them, so they have to stand above it.
    SessionHooks hooks;
    QStringList refreshed;
    QStringList handled;
    FeatureRegistry registry{hooks, [this](const FeatureRefresh &refresh) { refreshed.append(refresh.key); },
                             [this](const FeatureEvent &event) { handled.append(event.type); },
                             {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}};
    TaskScope tasks;
    QWidget frame;
};

} // namespace

TEST_F(RegistryFixture, ViewsFollowTheSidebarOrderWhateverFeatureBringsThem)
{
    Feature first;
    first.views = {view(QStringLiteral("c")), view(QStringLiteral("new")), view(QStringLiteral("a"))};
    Feature second;
    second.views = {view(QStringLiteral("later")), view(QStringLiteral("b"))};
    registry.add(std::move(first));
    registry.add(std::move(second));
    // Views the order does not name follow it, in the order they came.
    EXPECT_EQ(ids(registry.views()), QStringList({"a", "b", "c", "new", "later"}));
    ASSERT_NE(registry.view(QStringLiteral("later")), nullptr);
    EXPECT_EQ(registry.view(QStringLiteral("later"))->label(), QStringLiteral("later"));
    EXPECT_EQ(registry.view(QStringLiteral("missing")), nullptr);
}

TEST_F(RegistryFixture, PanelsAndAddActionsReachTheFeatureThatHasThem)
{
    QWidget *made = nullptr;
    QString ranWith;
    Feature feature;
    FeatureView withPanel = view(QStringLiteral("a"));
    // The frame becomes the Qt parent and so owns the panel; the fixture's frame deletes it and
    // the test must not.
    withPanel.makePanel = [&made](FeatureContext context) { return made = new QWidget(context.frame); };
    feature.views = {withPanel, view(QStringLiteral("b"))};
    feature.addActions = {{QStringLiteral("host"), [&ranWith](FeatureContext context) {
                               ranWith = context.currentPanel ? context.currentPanel->objectName() : QString();
                           }}};
    registry.add(std::move(feature));

    QWidget *panel = registry.makePanel(QStringLiteral("a"), {&frame, tasks});
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel, made);
    EXPECT_EQ(panel->parentWidget(), &frame);
    // A view without a panel, or no such view: nothing to show.
    EXPECT_EQ(registry.makePanel(QStringLiteral("b"), {&frame, tasks}), nullptr);
    EXPECT_EQ(registry.makePanel(QStringLiteral("z"), {&frame, tasks}), nullptr);

    panel->setObjectName(QStringLiteral("current"));
    // The third value in the braces is the current panel. Its object name, set just above, is what
    // the action writes into ranWith.
    EXPECT_TRUE(registry.runAddAction(QStringLiteral("host"), {&frame, tasks, panel}));
    EXPECT_EQ(ranWith, QStringLiteral("current"));
    EXPECT_FALSE(registry.runAddAction(QStringLiteral("project"), {&frame, tasks}));
}

TEST_F(RegistryFixture, SessionStepsRefreshesAndEventsGoWhereTheAppSaid)
{
    QStringList ran;
    // The app's step is in the list before any feature is added, so it runs first and the features
    // follow in the order of add().
    hooks.closeTabs.append([&ran] { ran.append(QStringLiteral("app")); });
    Feature first;
    first.sessionHooks.closeTabs.append([&ran] { ran.append(QStringLiteral("first")); });
    // The co_return makes this empty lambda a coroutine. It is never run here; only its arrival in
    // hooks is counted.
    first.sessionHooks.endChildProcesses.append([]() -> QCoro::Task<> { co_return; });
    first.refreshes = {{QStringLiteral("workspaces"), []() -> QCoro::Task<> { co_return; }}};
    Feature second;
    second.sessionHooks.closeTabs.append([&ran] { ran.append(QStringLiteral("second")); });
    second.sessionHooks.refreshMachines = []() -> QCoro::Task<> { co_return; };
    second.events = {{QStringLiteral("monitor-status"), [](const QJsonObject &) {}}};
    registry.add(std::move(first));
    registry.add(std::move(second));

    for (const auto &close : hooks.closeTabs)
        close();
    EXPECT_EQ(ran, QStringList({"app", "first", "second"}));
    EXPECT_EQ(hooks.endChildProcesses.size(), 1);
    EXPECT_TRUE(bool(hooks.refreshMachines));
    // The test calls nothing but add() on the registry, so both callbacks must have fired from
    // there.
    EXPECT_EQ(refreshed, QStringList({"workspaces"}));
    EXPECT_EQ(handled, QStringList({"monitor-status"}));
}
