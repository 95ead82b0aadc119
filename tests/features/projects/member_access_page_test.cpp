#include "app/app_container.h"
#include "cloud/sentry_reporter.h"
#include "features/projects/access_card_view.h"
#include "features/projects/projects_panel.h"
#include "http_responder.h"
#include "inventory/account_lists.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "test_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {

const QJsonObject kProject{{"id", 4}, {"name", "Ops"}, {"my_role", "owner"}};
const QJsonObject kMember{{"id", 9},           {"user_id", 21},           {"user_name", "Ana"},
                          {"user_email", "ana@example.com"}, {"user_status", "active"}, {"user_vault_setup", true},
                          {"user_public_key", "member-key"}};

// The page with two kinds registered by a test: each list's grants come from `lists`,
// cards from the grant's "status", pressed buttons are recorded.
struct MemberAccessPageTest : ::testing::Test {
    MemberAccessPageTest()
    {
        cloud.handler = [this](const HttpResponder::Request &request) -> HttpResponder::Answer {
            const QString target = QString::fromLatin1(request.target);
            for (auto it = lists.cbegin(); it != lists.cend(); ++it)
                if (target.endsWith(QStringLiteral("/members/9/") + it.key()))
                    return {200, QJsonDocument(it.value()).toJson()};
            if (target.endsWith("/projects/4/members"))
                return {200, QJsonDocument(QJsonArray{kMember}).toJson()};
            return {200, "[]"};
        };
        container = std::make_unique<AppContainer>(AppDependencies{cloud.baseUrl(), std::make_unique<MemoryPreferenceStore>(),
                                                                   std::make_unique<MemorySecureStore>(),
                                                                   PasswordHashLimits::minimum()});
        frame.resize(1100, 800);
        frame.show();
    }

    FeatureAccessKind kind(const QString &list, int order, const QString &addValue)
    {
        FeatureAccessKind kind;
        kind.list = list;
        kind.order = order;
        kind.adds = {{addValue, LineIcon::Server, [addValue] { return addValue; }, [] { return QString(); }, order,
                      [this, addValue](MemberAccessPage &) { added.append(addValue); }}};
        kind.card = [list](MemberAccessPage &page, const QJsonObject &grant) {
            AccessCard card;
            const qint64 id = grant.value("id").toInteger();
            card.key = list + ':' + QString::number(id);
            card.title = grant.value("title").toString();
            card.status = grant.value("status").toString();
            const auto busy = page.busy(list);
            if (busy && busy->id == id)
                card.busyWord = busy->action;
            card.tiles = {{"Remote account", "ops"}};
            card.buttons = {{"verify", LineIcon::Check, "Verify", !card.busyWord}, {"revoke", LineIcon::Trash, "Revoke", !card.busyWord, true}};
            return card;
        };
        kind.act = [this, list](MemberAccessPage &page, const QJsonObject &grant, const QString &action) {
            pressed.append(list + ':' + QString::number(grant.value("id").toInteger()) + ':' + action);
            lastPage = &page;
        };
        return kind;
    }

    ProjectsPanel *openPage()
    {
        const QList<FeatureAccessKind> kinds{kind("databases", 20, "database"), kind("hosts", 0, "ssh")};
        auto *panel = new ProjectsPanel(
            {container->apiServiceProvider(), container->authProvider(), container->settingsProvider(),
             container->webPortalServiceProvider(), container->runtimeConfigProvider(), container->reporter(),
             container->preferenceStore(), container->accountListsProvider().projectsRefresh(),
             [kinds] {
                 QList<FeatureAccessKind> ordered = kinds;
                 std::sort(ordered.begin(), ordered.end(),
                           [](const FeatureAccessKind &a, const FeatureAccessKind &b) { return a.order < b.order; });
                 return ordered;
             }},
            [](bool) {}, &frame);
        frame.setCentralWidget(panel);
        runTask(panel->selectProject(kProject));
        runTask(panel->openMemberAccess(kMember));
        return panel;
    }

    QStringList keys(AccessCardView *view) const
    {
        QStringList shown;
        for (const AccessCard &card : view->cards().cards())
            shown.append(card.key);
        return shown;
    }

    HttpResponder cloud;
    QMap<QString, QJsonArray> lists{
        {"hosts", QJsonArray{QJsonObject{{"id", 7}, {"title", "web"}, {"status", "active"}},
                             QJsonObject{{"id", 8}, {"title", "db"}, {"status", "disabled"}}}},
        {"databases", QJsonArray{QJsonObject{{"id", 7}, {"title", "pg"}, {"status", "active"}}}}};
    std::unique_ptr<AppContainer> container;
    QMainWindow frame;
    QStringList added;
    QStringList pressed;
    MemberAccessPage *lastPage = nullptr;
};

// Counts the paint events of the card list's viewport and the area they covered.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget *watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    QRegion painted;
};

} // namespace

TEST_F(MemberAccessPageTest, RegisteredKindsLoadTheirListsAndShowTheirCardsInTheirOrder)
{
    ProjectsPanel *panel = openPage();
    ASSERT_TRUE(waitUntil([&] { return panel->accessCards() != nullptr; }));
    EXPECT_EQ(keys(panel->accessCards()), (QStringList{"hosts:7", "hosts:8", "databases:7"}));
    // The menu lists the kinds' entries in their order, enabled for a pinned member key.
    auto *add = panel->findChild<QPushButton *>("addAccess");
    ASSERT_NE(add, nullptr);
    QStringList entries;
    for (QAction *action : add->menu()->actions()) {
        entries.append(action->data().toString());
        EXPECT_TRUE(action->isEnabled());
    }
    EXPECT_EQ(entries, (QStringList{"ssh", "database"}));
    add->menu()->actions().at(1)->trigger();
    EXPECT_EQ(added, QStringList{"database"});
}

TEST_F(MemberAccessPageTest, ButtonsReachTheirKindByMouseAndKeyboard)
{
    ProjectsPanel *panel = openPage();
    ASSERT_TRUE(waitUntil([&] { return panel->accessCards() != nullptr; }));
    AccessCardView *view = panel->accessCards();
    processEvents();
    const AccessCardDelegate::Parts parts = view->partsOf("databases:7");
    ASSERT_EQ(parts.buttons.size(), 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, parts.buttons.at(1).center());
    EXPECT_EQ(pressed, QStringList{"databases:7:revoke"});

    // The keyboard: the first card, its first button, then the next with Right.
    view->setFocus();
    view->setCurrentIndex(view->cards().index(0));
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(pressed, (QStringList{"databases:7:revoke", "hosts:7:verify", "hosts:7:revoke"}));
}

TEST_F(MemberAccessPageTest, BusyAndReplacedGrantsRepaintTheirCardInPlace)
{
    ProjectsPanel *panel = openPage();
    ASSERT_TRUE(waitUntil([&] { return panel->accessCards() != nullptr; }));
    AccessCardView *view = panel->accessCards();
    processEvents();
    PaintCounter counter(view->viewport());
    const QRect second = view->visualRect(view->cards().index(1));
    // A busy marker names the grant of its own kind only: database grant 7 stays idle.
    panel->setBusy("hosts", MemberAccessPage::Busy{8, "enable"});
    processEvents();
    EXPECT_EQ(panel->accessCards(), view);
    EXPECT_EQ(view->cards().card(1).busyWord, "enable");
    EXPECT_FALSE(view->cards().card(2).busyWord.has_value());
    EXPECT_FALSE(view->cards().card(1).buttons.first().enabled);
    EXPECT_TRUE(view->cards().card(0).buttons.first().enabled);
    EXPECT_TRUE(second.contains(counter.painted.boundingRect())) << counter.painted.boundingRect().y();

    counter.painted = {};
    panel->setBusy("hosts", std::nullopt);
    panel->replaceGrant("hosts", QJsonObject{{"id", 8}, {"title", "db"}, {"status", "active"}});
    processEvents();
    EXPECT_EQ(view->cards().card(1).status, "active");
    EXPECT_TRUE(second.contains(counter.painted.boundingRect()));

    // A reload keeps the view and drops a revoked grant.
    lists["hosts"] = QJsonArray{QJsonObject{{"id", 7}, {"title", "web"}, {"status", "active"}}};
    runTask(panel->reload());
    EXPECT_EQ(panel->accessCards(), view);
    EXPECT_EQ(keys(view), (QStringList{"hosts:7", "databases:7"}));
}

TEST_F(MemberAccessPageTest, NoGrantsShowTheEmptyStateUntilAReloadBringsOne)
{
    lists["hosts"] = QJsonArray();
    lists["databases"] = QJsonArray();
    ProjectsPanel *panel = openPage();
    ASSERT_TRUE(waitUntil([&] { return panel->findChild<QWidget *>("accessEmpty") != nullptr; }));
    EXPECT_EQ(panel->accessCards(), nullptr);

    lists["hosts"] = QJsonArray{QJsonObject{{"id", 3}, {"title", "new"}, {"status", "draft"}}};
    runTask(panel->reload());
    ASSERT_NE(panel->accessCards(), nullptr);
    EXPECT_EQ(keys(panel->accessCards()), QStringList{"hosts:3"});
}
