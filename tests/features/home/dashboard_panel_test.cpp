/*
 * Tests the dashboard from its small calculations up to the whole panel running in an app
 * container against a local HTTP responder. A fixture scripts the cloud's answers, signs in, opens
 * the panel and waits until it stops loading before reading the cards. A second fixture builds the
 * panel directly with a probe card and a membership state the test can change, so that loads can
 * be counted. Together they cover failed requests, restricted users, where cards lead, what
 * triggers a reload, and answers that arrive late.
 */
#include "app/app_container.h"
#include "cloud/api_service.h"
#include "cloud/runtime_config_notifier.h"
#include "cloud/sentry_reporter.h"
#include "cloud/web_socket_service.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "core/task_scope.h"
#include "extension/feature_registry.h"
#include "features/home/dashboard_card.h"
#include "features/home/dashboard_figures.h"
#include "features/home/dashboard_panel.h"
#include "http_responder.h"
#include "inventory/account_lists.h"
#include "inventory/company_access_notifier.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "recording_url_launcher.h"
#include "session/auth_notifier.h"
#include "session/user.h"
#include "test_loop.h"
#include "ui/line_clamped_label.h"

#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(DashboardFigures, ColumnsBreakAtTheirWidths)
{
    // Each limit is tried from both sides: 719 still gives one column and 720 gives two, and
    // likewise at 1100 and 1400.
    const QList<std::pair<int, int>> cases{{0, 1},    {719, 1},  {720, 2},  {1099, 2},
                                           {1100, 3}, {1399, 3}, {1400, 4}, {3000, 4}};
    for (const auto &[width, columns] : cases)
        EXPECT_EQ(dashboard::columnsFor(width), columns) << width;
}

TEST(DashboardFigures, FirstNameAndUnreadCount)
{
    // Any white space separates names, a tab included, and blanks in front are skipped. A blank or
    // missing name gives an empty string.
    EXPECT_EQ(dashboard::firstName(QStringLiteral("  Ada   Lovelace  ")), "Ada");
    EXPECT_EQ(dashboard::firstName(QStringLiteral("Ada\tByron")), "Ada");
    EXPECT_EQ(dashboard::firstName(QStringLiteral("   ")), "");
    EXPECT_EQ(dashboard::firstName(std::nullopt), "");

    // The count may come as a number or as text. Numbers are cut towards zero, so 7.9 gives 7 and
    // -2.5 gives -2, but the text "7.9" is no whole number and gives 0. A boolean, a missing field
    // and 1e300, which no int can hold, give 0 as well.
    const QList<std::pair<QJsonObject, int>> unread{
        {{{"unread_count", "7"}}, 7},  {{{"unread_count", 7.9}}, 7},   {{{"unread_count", -2.5}}, -2},
        {{{"unread_count", 12}}, 12},  {{{"unread_count", "7.9"}}, 0}, {{{"unread_count", true}}, 0},
        {{{"unread_count", 1e300}}, 0}, {{}, 0},
    };
    for (const auto &[answer, count] : unread)
        EXPECT_EQ(dashboard::unreadMessageCount(answer), count) << QJsonDocument(answer).toJson().toStdString();
}

TEST(DashboardFigures, CompanyWorkersWithoutARoleAndMembersAreRestricted)
{
    User worker;
    worker.userCategory = QStringLiteral("company_worker");
    const User person;
    struct Case {
        std::optional<User> user;
        std::optional<QString> role;
        bool restricted;
    };
    // A role that is not empty decides by itself: "admin" frees even a company worker, and
    // "member" restricts even without a user. With a missing or empty role the user's category
    // decides, so a worker is restricted and a person without a category is not.
    const QList<Case> cases{
        {worker, std::nullopt, true},         {worker, QStringLiteral(""), true},
        {worker, QStringLiteral("admin"), false}, {worker, QStringLiteral("member"), true},
        {person, std::nullopt, false},        {person, QStringLiteral("member"), true},
        {std::nullopt, QStringLiteral("member"), true}, {std::nullopt, std::nullopt, false},
    };
    for (const Case &c : cases) {
        CompanyAccessState access;
        access.currentCompanyRole = c.role;
        EXPECT_EQ(dashboard::restricted(c.user, access), c.restricted)
            << (c.user ? c.user->userCategory.value_or("-").toStdString() : "no user") << " / "
            << c.role.value_or("none").toStdString();
    }
}

// The app against a stand-in cloud whose account, company and dashboard answers a test sets.
class DashboardTest : public ::testing::Test {
protected:
    DashboardTest()
    {
        // The handler is in place before the container exists, so the first request already gets
        // an answer. It reads the fixture's members at the time of the request, which lets a test
        // change them between loads.
        cloud.handler = [this](const HttpResponder::Request &request) { return answer(request); };
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.baseUrl();
        dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
        auto secure = std::make_unique<MemorySecureStore>();
        // The token is stored before the container is built, so the account check in signIn finds
        // a session to resume.
        secure->values.insert(QStringLiteral("trvx-token"), QStringLiteral("tok"));
        dependencies.secureStore = std::move(secure);
        auto launcher = std::make_unique<RecordingUrlLauncher>();
        // The raw pointer is taken before ownership moves into the container. It stays usable for
        // as long as the container holds the launcher.
        browser = launcher.get();
        dependencies.urlLauncher = std::move(launcher);
        container = std::make_unique<AppContainer>(std::move(dependencies));
    }

    // The panel goes first because it works with the container's providers. The socket is then
    // disconnected and pending events are run while the container still exists.
    ~DashboardTest() override
    {
        panel.reset();
        container->wsServiceProvider().disconnect();
        processEvents();
        container.reset();
    }

    // Looks a request up in three stages: account and company, then the answers a test has set,
    // then the defaults below. An entry in answers for the first two paths would therefore have no
    // effect; tests change me and company instead.
    HttpResponder::Answer answer(const HttpResponder::Request &request)
    {
        // Cuts off the leading "/api", so "/api/machines" is looked up as "/machines". A query
        // string would stay on the path and keep it from matching.
        const QString path = QString::fromUtf8(request.target.mid(4));
        if (path == QLatin1String("/auth/me"))
            return {200, me};
        if (path == QLatin1String("/companies/me"))
            return {200, company};
        if (answers.contains(path))
            return answers.value(path);
        // Two of these four entries count as new, because case is ignored and the entry that is no
        // object is skipped. The card shows "2".
        if (path == QLatin1String("/projects/invitations"))
            return {200, R"([{"status":"NEW"},{"status":"new"},{"status":"accepted"},"junk"])"};
        if (path == QLatin1String("/projects/invitations/accepted"))
            return {200, R"([{"id":1},{"id":2},{"id":3}])"};
        if (path == QLatin1String("/machines"))
            return {200, R"([{"id":4,"name":"laptop"}])"};
        // The count is sent as text on purpose of the default case, so the panel has to convert it
        // to show "5".
        if (path == QLatin1String("/messages/unread"))
            return {200, R"({"unread_count":"5"})"};
        // Other requests succeed with an empty list, so they add no failures to a test.
        return {200, "[]"};
    }

    // Runs the account check and then the company load to their end, so a panel opened afterwards
    // starts with both known. Can be called again after the scripted account or company has
    // changed.
    void signIn()
    {
        runTask(container->authProvider().checkAuth());
        container->wsServiceProvider().disconnect();
        runTask(container->accountListsProvider().companyAccess().load());
    }

    // Creates the panel through the feature registry, as a registered feature. The new panel is
    // built before reset deletes the previous one. On return the load has started but its answers
    // are still to come.
    DashboardPanel *open()
    {
        panel.reset(container->features().makePanel(QStringLiteral("dashboard"), {&frame, tasks}));
        auto *dashboard = qobject_cast<DashboardPanel *>(panel.get());
        dashboard->resize(1280, 800);
        dashboard->show();
        return dashboard;
    }

    // Compares the full target with "/api" in front, so a path that merely starts the same does
    // not count: "/projects/invitations/accepted" is not "/projects/invitations".
    bool asked(const QString &path) const
    {
        return std::any_of(cloud.requests.begin(), cloud.requests.end(),
                           [&](const auto &request) { return request.target == "/api" + path.toUtf8(); });
    }

    // A card that is not there reads "(hidden)", so a comparison fails with a clear text instead
    // of following a null pointer.
    static QString value(DashboardPanel *dashboard, const QString &card)
    {
        return dashboard->card(card) ? dashboard->card(card)->value()->text() : QStringLiteral("(hidden)");
    }

    HttpResponder cloud;
    // The extra blanks are there to show that the greeting uses the first name alone: "Welcome,
    // Ada".
    QByteArray me = R"({"id":7,"email":"ada@example.com","name":"  Ada   Lovelace "})";
    QByteArray company = R"({})";
    QMap<QString, HttpResponder::Answer> answers;
    RecordingUrlLauncher *browser = nullptr;
    std::unique_ptr<AppContainer> container;
    QWidget frame;
    TaskScope tasks;
    // Declared after the container, the frame and the task scope, so it would be destroyed before
    // them even without the explicit order in the destructor.
    std::unique_ptr<QWidget> panel;
};

TEST_F(DashboardTest, AFailedRequestCountsAsEmptyAndSpoilsNoOtherCard)
{
    // One of the four requests fails while the others keep their default answers.
    answers.insert(QStringLiteral("/messages/unread"), {500, R"({"message":"down"})"});
    signIn();
    DashboardPanel *dashboard = open();
    // The answers can be handled only once the event loop runs, so the loading state is still
    // there to be checked.
    EXPECT_TRUE(dashboard->loading());
    EXPECT_TRUE(dashboard->card(QStringLiteral("myNetwork"))->placeholder()->isVisible())
        << "the first frame shows placeholders";
    EXPECT_FALSE(dashboard->refreshButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !dashboard->loading(); }));

    EXPECT_EQ(dashboard->welcome()->text(), "Welcome, Ada");
    // The figures follow from the defaults in answer(): two new invitations, three accepted ones,
    // one machine. The failed request leaves its card at 0.
    EXPECT_EQ(value(dashboard, QStringLiteral("invitations")), "2");
    EXPECT_EQ(value(dashboard, QStringLiteral("experts")), "3");
    EXPECT_EQ(value(dashboard, QStringLiteral("myNetwork")), "1");
    EXPECT_EQ(value(dashboard, QStringLiteral("newMessages")), "0");
    EXPECT_FALSE(dashboard->errorBanner()->isVisible()) << "a failed request is no failed load";
    EXPECT_FALSE(dashboard->card(QStringLiteral("myNetwork"))->placeholder()->isVisible());
    EXPECT_TRUE(dashboard->refreshButton()->isEnabled());

    // Without the override the default answer applies again, and a refresh must replace the 0 with
    // 5.
    answers.remove(QStringLiteral("/messages/unread"));
    dashboard->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dashboard->loading(); }));
    EXPECT_EQ(value(dashboard, QStringLiteral("newMessages")), "5");
}

TEST_F(DashboardTest, RestrictedUsersSeeNeitherInvitationsNorNetworkAndTheyAreNotAsked)
{
    struct Case {
        QByteArray me;
        QByteArray company;
    };
    // Three ways to be restricted: a worker whose company answer has no role, a worker with an
    // empty role, and an ordinary user with the role "member".
    const QList<Case> cases{
        {R"({"id":7,"email":"w@example.com","user_category":"company_worker"})", R"({})"},
        {R"({"id":7,"email":"w@example.com","user_category":"company_worker"})", R"({"current_company_role":""})"},
        {R"({"id":7,"email":"m@example.com"})", R"({"current_company_role":"member"})"},
    };
    for (const Case &c : cases) {
        me = c.me;
        company = c.company;
        signIn();
        // Drops what signing in has asked, so the checks below see the requests made from here on.
        cloud.requests.clear();
        DashboardPanel *dashboard = open();
        ASSERT_TRUE(waitUntil([&] { return !dashboard->loading(); }));
        for (const QString &card : {QStringLiteral("invitations"), QStringLiteral("experts"), QStringLiteral("myNetwork")})
            EXPECT_EQ(dashboard->card(card), nullptr) << c.company.toStdString() << " " << card.toStdString();
        for (const QString &path : {QStringLiteral("/projects/invitations"), QStringLiteral("/projects/invitations/accepted"),
                                    QStringLiteral("/machines")})
            EXPECT_FALSE(asked(path)) << c.company.toStdString() << " " << path.toStdString();
        // Shows that a load did take place; otherwise the missing requests above would prove
        // nothing.
        EXPECT_TRUE(asked(QStringLiteral("/messages/unread")));
        EXPECT_EQ(value(dashboard, QStringLiteral("newMessages")), "5");
        EXPECT_NE(dashboard->card(QStringLiteral("appSetup")), nullptr);
        EXPECT_NE(dashboard->card(QStringLiteral("accountReadiness")), nullptr);
    }
}

TEST_F(DashboardTest, CardsLeadToTheirPageOrView)
{
    signIn();
    DashboardPanel *dashboard = open();
    ASSERT_TRUE(waitUntil([&] { return !dashboard->loading(); }));
    // The scripted account has no public key yet, which is what makes both cards ask for setup.
    EXPECT_EQ(value(dashboard, QStringLiteral("appSetup")), l10n().needed());
    EXPECT_EQ(dashboard->card(QStringLiteral("appSetup"))->subtitle()->fullText(), l10n().downloadAppToFinishSetup());
    EXPECT_EQ(value(dashboard, QStringLiteral("accountReadiness")), l10n().setupRequired());

    const RuntimeConfig &config = container->runtimeConfigProvider().state();
    const QList<std::pair<QString, QString>> pages{{QStringLiteral("invitations"), config.invitationsUrl},
                                                   {QStringLiteral("experts"), config.expertsUrl},
                                                   {QStringLiteral("newMessages"), config.messagesUrl}};
    for (const auto &[card, url] : pages) {
        // Emits the card's own signal in place of a mouse click, so the test does not depend on
        // the layout.
        emit dashboard->card(card)->activated();
        ASSERT_FALSE(browser->opened.isEmpty()) << card.toStdString();
        // Taking the entry out leaves the list empty, so the next card has to open a page itself
        // to pass. It also lets the check after the second loop show that views open no page.
        EXPECT_EQ(browser->opened.takeLast(), QUrl(url)) << card.toStdString();
    }
    EXPECT_TRUE(config.invitationsUrl.endsWith(QLatin1String("/invitations")));

    const QList<std::pair<QString, QString>> views{{QStringLiteral("myNetwork"), QStringLiteral("machines")},
                                                   {QStringLiteral("appSetup"), QStringLiteral("hosts")},
                                                   {QStringLiteral("accountReadiness"), QStringLiteral("hosts")}};
    for (const auto &[card, view] : views) {
        // Both states are set back for each card. Two cards lead to "hosts", so without this the
        // second of them would pass on what the first left behind. The section is set because
        // opening a view also has to close the settings.
        container->sidebarViewProvider().set(QStringLiteral("dashboard"));
        container->settingsSectionProvider().set(QStringLiteral("profile"));
        emit dashboard->card(card)->activated();
        EXPECT_EQ(container->sidebarViewProvider().state(), view) << card.toStdString();
        EXPECT_EQ(container->settingsSectionProvider().state(), std::nullopt) << card.toStdString();
    }
    EXPECT_TRUE(browser->opened.isEmpty());
    container->sidebarViewProvider().set(QStringLiteral("dashboard"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dashboard->card(QStringLiteral("myNetwork")), &enter);
    EXPECT_EQ(container->sidebarViewProvider().state(), "machines") << "Enter on a focused card opens it";
    EXPECT_EQ(dashboard->card(QStringLiteral("myNetwork"))->focusPolicy() & Qt::TabFocus, Qt::TabFocus);

    // The account changes while the panel is open. Its texts must follow without a reload or a
    // wait: no name gives the neutral greeting, and a public key turns both setup cards to ready.
    me = R"({"id":7,"email":"ada@example.com","public_key":"pk"})";
    runTask(container->authProvider().checkAuth());
    EXPECT_EQ(dashboard->welcome()->text(), l10n().dashboardWelcomeNoName());
    EXPECT_EQ(value(dashboard, QStringLiteral("appSetup")), l10n().ready());
    EXPECT_EQ(dashboard->card(QStringLiteral("appSetup"))->subtitle()->fullText(), l10n().publicKeyAvailable());
    EXPECT_EQ(value(dashboard, QStringLiteral("accountReadiness")), l10n().ready());
}

// The membership as the cloud changes it, without a load in between.
class SettableCompanyAccess : public CompanyAccessNotifier {
public:
    using CompanyAccessNotifier::CompanyAccessNotifier;
    void put(CompanyAccessState state) { setState(std::move(state)); }
};

// Gives the panel a membership state separate from the container's. The company load in signIn
// does not touch it, so changes come from put alone and each reload can be traced to one of them.
struct DashboardReloadTest : DashboardTest {
    SettableCompanyAccess access{container->apiServiceProvider()};
    // Shows the length of the answered list, so the text on the card tells which answer was used.
    // An answer that is no list counts as 0.
    const FeatureSummaryCard probe{.name = QStringLiteral("probe"),
                                   .icon = LineIcon::Hash,
                                   .title = [] { return QString(); },
                                   .path = QStringLiteral("/probe"),
                                   .value = [](const QJsonValue &answer) { return QString::number(answer.toArray().size()); }};

    // Builds the panel without the registry, because it needs the replaced membership state and
    // the probe as its single card.
    DashboardPanel *openProbe()
    {
        auto *dashboard =
            new DashboardPanel({container->apiServiceProvider(), container->authProvider(), access, *browser,
                                container->sidebarViewProvider(), container->settingsSectionProvider()},
                               {probe});
        panel.reset(dashboard);
        dashboard->show();
        return dashboard;
    }
    // Each load asks for the probe's path once, so this is the number of loads started that
    // reached the cloud.
    int probes() const
    {
        return int(std::count_if(cloud.requests.begin(), cloud.requests.end(),
                                 [](const auto &request) { return request.target == "/api/probe"; }));
    }
};

TEST_F(DashboardReloadTest, AChangedRoleOrAFinishedMembershipLoadReloadsAndANewNameDoesNot)
{
    signIn();
    DashboardPanel *dashboard = openProbe();
    // Waits for the first load to end, so the counts below start from exactly 1.
    ASSERT_TRUE(waitUntil([&] { return probes() == 1 && !dashboard->loading(); }));
    CompanyAccessState state = access.state();
    // Edits add up, as state is kept between calls, and the result is the total number of loads so
    // far. The events are run first so that a reload can begin; if none does, the wait ends at
    // once.
    const auto change = [&](const std::function<void(CompanyAccessState &)> &edit) {
        edit(state);
        access.put(state);
        processEvents();
        waitUntil([&] { return !dashboard->loading(); });
        return probes();
    };
    // The total goes 1, 2, 3, 3, 4: a new company name starts nothing, a new role and a changed
    // member visibility start one load each. The membership load counts when it ends, not when it
    // begins.
    EXPECT_EQ(change([](CompanyAccessState &s) { s.companyName = QStringLiteral("Acme"); }), 1);
    EXPECT_EQ(change([](CompanyAccessState &s) { s.currentCompanyRole = QStringLiteral("admin"); }), 2);
    EXPECT_EQ(change([](CompanyAccessState &s) { s.membersVisible = true; }), 3);
    EXPECT_EQ(change([](CompanyAccessState &s) { s.isLoading = true; }), 3);
    EXPECT_EQ(change([](CompanyAccessState &s) { s.isLoading = false; }), 4);
}

TEST_F(DashboardReloadTest, ALoadEndingAfterANewerOneWasShownChangesNothing)
{
    signIn();
    HttpResponder::Answer slow{200, R"([1,2,3,4,5])"};
    // Long enough for the second load to finish first. If this answer were shown, the card would
    // read "5".
    slow.delayMs = 600;
    answers.insert(QStringLiteral("/probe"), slow);
    DashboardPanel *dashboard = openProbe();
    // The slow request must have reached the cloud before the answer is swapped, or it would get
    // the quick one too.
    ASSERT_TRUE(waitUntil([&] { return probes() == 1; }));
    answers.insert(QStringLiteral("/probe"), {200, R"([1])"});
    dashboard->reload();
    // Loading ends with the newer load, although the older request is still open.
    ASSERT_TRUE(waitUntil([&] { return !dashboard->loading(); }));
    EXPECT_EQ(dashboard->card(QStringLiteral("probe"))->value()->text(), "1");
    // 800 ms outlast the delay of 600 ms, so the old answer has had time to arrive before the card
    // is read again.
    runEventsFor(800);
    EXPECT_EQ(dashboard->card(QStringLiteral("probe"))->value()->text(), "1")
        << "the older load's answer came last and was dropped";
    EXPECT_FALSE(dashboard->loading());
}

// What reaches the error sink: "operation path" each.
class RecordingSink : public ErrorSink {
public:
    QStringList reports;
    void report(const std::exception &, const QString &area, const QString &operationId, const QVariantMap &context) override
    {
        // Without a path in the context the last part is empty and the entry ends in a blank,
        // which the test below expects for a failed load.
        reports.append(area + ' ' + operationId + ' ' + context.value("path").toString());
    }
};

TEST_F(DashboardReloadTest, AFailedRequestIsReportedWithItsPathAndAFailedLoadKeepsTheFiguresUnderABanner)
{
    signIn();
    RecordingSink sink;
    // Set after signing in, so the list starts with what the panel reports.
    setErrorSink(&sink);
    // Throws while working out its figure from an empty list. That fails the load as a whole,
    // unlike a failed request, which is replaced by an empty answer.
    const FeatureSummaryCard strict{.name = QStringLiteral("strict"),
                                    .icon = LineIcon::Hash,
                                    .title = [] { return QString(); },
                                    .path = QStringLiteral("/strict"),
                                    .value = [](const QJsonValue &answer) {
                                        if (answer.toArray().isEmpty())
                                            throw FormatError(QStringLiteral("The figure is missing."));
                                        return QString::number(answer.toArray().size());
                                    }};
    auto *dashboard = new DashboardPanel({container->apiServiceProvider(), container->authProvider(), access, *browser,
                                          container->sidebarViewProvider(), container->settingsSectionProvider()},
                                         {probe, strict});
    panel.reset(dashboard);
    answers.insert(QStringLiteral("/probe"), {500, R"({"message":"down"})"});
    answers.insert(QStringLiteral("/strict"), {200, R"([1,2])"});
    dashboard->show();
    ASSERT_TRUE(waitUntil([&] { return !dashboard->loading(); }));
    // The whole list is compared, so the failed request must be reported once and nothing else
    // besides.
    EXPECT_EQ(sink.reports, QStringList{"dashboard dashboard.safeList /probe"});
    EXPECT_EQ(dashboard->card(QStringLiteral("strict"))->value()->text(), "2");
    EXPECT_FALSE(dashboard->errorBanner()->isVisible());

    // The request itself succeeds now, but its empty list makes the strict card throw. The
    // exception's message becomes the banner's text.
    answers.insert(QStringLiteral("/strict"), {200, R"([])"});
    dashboard->reload();
    ASSERT_TRUE(waitUntil([&] { return !dashboard->loading(); }));
    EXPECT_TRUE(dashboard->errorBanner()->isVisible());
    EXPECT_EQ(dashboard->errorBanner()->text(), "The figure is missing.");
    EXPECT_EQ(dashboard->card(QStringLiteral("strict"))->value()->text(), "2") << "the previous figures stay";
    // Looks for one entry instead of comparing the list, because the probe still answers 500 and
    // is reported again.
    EXPECT_TRUE(sink.reports.contains("dashboard dashboard.load "));

    answers.insert(QStringLiteral("/strict"), {200, R"([1])"});
    dashboard->reload();
    // Checked before any wait, so it is the start of the load that hides the banner and not its
    // success.
    EXPECT_FALSE(dashboard->errorBanner()->isVisible()) << "the banner goes when the next load starts";
    ASSERT_TRUE(waitUntil([&] { return !dashboard->loading(); }));
    EXPECT_EQ(dashboard->card(QStringLiteral("strict"))->value()->text(), "1");
    // The local sink ends with this test, so the global setting has to point at the container's
    // reporter again.
    setErrorSink(&container->reporter());
}

} // namespace
