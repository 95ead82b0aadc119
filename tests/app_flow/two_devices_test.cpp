#include "app/app_container.h"
#include "cloud_process.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "inventory/account_lists.h"
#include "session/auth_notifier.h"
#include "inventory/server_event_router.h"
#include "cloud/network_device_id_service.h"
#include "cloud/web_socket_service.h"
#include "test_loop.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

const QString kDuoEmail = QStringLiteral("duo@example.com");
const QString kDuoPassword = QStringLiteral("two-devices-secret");
// Generous: the machine that runs the suite may be busy. Every wait ends on the event.
constexpr int kPatienceMs = 20000;

// One instance of the app: its own container, preferences and secure store, and its own
// session on the shared local cloud (the machine's device id is the same for both).
struct Device {
    explicit Device(const CloudProcess &cloud)
    {
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.apiUrl();
        dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
        dependencies.secureStore = std::make_unique<MemorySecureStore>();
        dependencies.passwordHashLimits = PasswordHashLimits::interactive();
        container = std::make_unique<AppContainer>(std::move(dependencies));
    }
    AuthNotifier &auth() { return container->authProvider(); }
    AccountLists &lists() { return container->accountListsProvider(); }
    ServerEventRouter &router() { return container->serverEventRouterProvider(); }
    WebSocketService &socket() { return container->wsServiceProvider(); }
    bool hasHost(const QString &label)
    {
        const QList<Host> &hosts = lists().hosts().state();
        return std::any_of(hosts.cbegin(), hosts.cend(), [&](const Host &host) { return host.label == label; });
    }
    // The home screen is shown: lists load, the socket connects and its events are routed.
    void showHome()
    {
        router().attach();
        ASSERT_TRUE(waitUntil([&] { return socket().status() == ws_status::kConnected; }, kPatienceMs));
    }

    std::unique_ptr<AppContainer> container;
};

struct TwoDevicesTest : ::testing::Test {
    CloudProcess cloud;
    std::unique_ptr<Device> desk;
    std::unique_ptr<Device> laptop;

    void SetUp() override
    {
        cloud.start();
        desk = std::make_unique<Device>(cloud);
        laptop = std::make_unique<Device>(cloud);
        runTask(desk->auth().requestRegistrationCode("Duo", kDuoEmail, kDuoPassword));
        const QString code = cloud.waitForMailedCode(kDuoEmail, QStringLiteral("registration code"));
        runTask(desk->auth().registerAccount("Duo", kDuoEmail, kDuoPassword, code));
        runTask(laptop->auth().login(kDuoEmail, kDuoPassword));
        ASSERT_TRUE(desk->auth().state().token && laptop->auth().state().token);
        desk->showHome();
        laptop->showHome();
    }
};

} // namespace

TEST_F(TwoDevicesTest, AHostMadeOnOneDeviceReachesTheOtherThroughTheSocket)
{
    QElapsedTimer sinceCreated;
    runTask(desk->lists().hosts().create({{"label", "web"}, {"hostname", "10.0.0.8"}, {"port", 2222}}));
    sinceCreated.start();
    ASSERT_TRUE(desk->hasHost("web")) << "the writer re-fetches at once";
    ASSERT_TRUE(waitUntil([&] { return laptop->hasHost("web"); }, kPatienceMs));
    // The debounce waits 350 ms after the event; the rest is the socket and one fetch.
    RecordProperty("host_reached_other_device_ms", static_cast<int>(sinceCreated.elapsed()));

    const Host host = laptop->lists().hosts().state().first();
    EXPECT_EQ(host.port, 2222);
    EXPECT_FALSE(host.isTeamHost);
    EXPECT_TRUE(host.allowTerminal && host.allowFileUpload) << "the cloud states every right of an own host";

    QList<qint64> revoked;
    QObject::connect(&laptop->router(), &ServerEventRouter::hostAccessRevoked,
                     [&](qint64 hostId) { revoked.append(hostId); });
    cloud.admin("/events", {{"email", kDuoEmail},
                            {"event", QJsonObject{{"type", "host-access-revoked"}, {"hostId", host.id},
                                                  {"hostLabel", "web"}}}});
    ASSERT_TRUE(waitUntil([&] { return !revoked.isEmpty(); }, kPatienceMs));
    EXPECT_EQ(revoked.first(), host.id) << "the tab state closes this host's tabs";
}

TEST_F(TwoDevicesTest, AReconnectedDeviceCatchesUpWhatItMissed)
{
    const QString laptopId = runTask(laptop->container->networkDeviceIdServiceProvider().getID());
    const QJsonObject dropped = cloud.admin("/drop-connections", {{"email", kDuoEmail}, {"deviceId", laptopId}});
    // Both instances run on this machine and share its device id: both lose their socket.
    ASSERT_GE(dropped.value("dropped").toInt(), 1);
    // The laptop's socket is gone: the push of this change reaches nobody there.
    runTask(desk->lists().hosts().create({{"label", "missed"}, {"hostname", "10.0.0.9"}}));
    ASSERT_TRUE(waitUntil([&] { return laptop->socket().status() == ws_status::kConnected && laptop->hasHost("missed"); },
                          kPatienceMs))
        << "after the socket came back every list was fetched once";
}
