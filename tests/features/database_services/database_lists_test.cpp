#include "extension/feature_registry.h"
#include "features/database_services/database_services_feature.h"
#include "features/database_services/profiles/database_lists.h"
#include "http_responder.h"
#include "inventory/account_lists.h"
#include "inventory/server_event_router.h"
#include "session_stack.h"
#include "test_loop.h"
#include "vault/sodium_crypto_service.h"

#include <gtest/gtest.h>

namespace {

// A signed-in session with the account's lists and the database feature registered with the
// event router, as the app registers it; the cloud is a local responder.
struct DatabaseListsFixture : ::testing::Test {
    HttpResponder cloud;
    QMap<QString, QByteArray> bodies; // by path; anything else is an empty list
    QStringList arrivals;
    // Changes of the groups list, and their count when its last request arrived: a reload
    // has ended once the list it asked for came in after that request.
    int groupLoads = 0;
    int groupLoadsAtRequest = 0;
    SessionStack stack{cloud.baseUrl()};
    AccountLists accountLists{{stack.api, {stack.vault, stack.crypto}, stack.auth}};
    ValueNotifier<QString> wsStatus{ws_status::kDisconnected};
    ServerEventRouter events{{stack.webSocket, wsStatus, stack.auth, stack.settings, accountLists}};
    FeatureRegistry registry{stack.hooks,
                             [this](const FeatureRefresh &refresh) { events.addRefresh(refresh.key, refresh.reload); },
                             [this](const FeatureEvent &event) { events.addEvent(event.type, event.handle); },
                             {}};

    void SetUp() override
    {
        registry.add(databaseServicesFeature({stack.api, {stack.vault, stack.crypto}, stack.workspaceAccountId, accountLists}));
        bodies.insert("/auth/me", R"({"id": 7, "email": "ana@example.com", "vault_setup": true})");
        bodies.insert("/settings", "{}");
        cloud.handler = [this](const HttpResponder::Request &request) {
            const QString path = QString::fromUtf8(request.target).section('?', 0, 0).mid(4);
            arrivals.append(path);
            if (path == "/databases/groups")
                groupLoadsAtRequest = groupLoads;
            return HttpResponder::Answer{200, bodies.value(path, "[]")};
        };
        runTask(stack.storage.setToken("tok"));
        runTask(stack.auth.checkAuth());
        ASSERT_TRUE(stack.auth.state().token);
    }

    DatabaseLists &databases() { return registry.object<DatabaseLists>(); }
    WebSocketService &socket() { return stack.webSocket; }
    int count(const QString &path) const { return int(arrivals.count(path)); }
    void attach()
    {
        QObject::connect(&databases().databaseGroups(), &Notifier::changed, [this] { ++groupLoads; });
        events.attach();
        ASSERT_TRUE(waitUntil([&] { return count("/databases") > 0 && count("/databases/groups") > 0; }, 10000));
    }
    // The reload after the last change has compared what it loaded: both its requests
    // arrived, the profiles are in, and the groups answered after their request.
    bool reloaded(int profileRequests, int groupRequests)
    {
        return count("/databases") > profileRequests && count("/databases/groups") > groupRequests
            && !databases().databaseProfiles().state().isLoading
            && groupLoads > groupLoadsAtRequest;
    }
};

} // namespace

TEST_F(DatabaseListsFixture, OnlyAChangedSharedAccessEndsTheDatabaseWindows)
{
    SodiumCryptoService *crypto = runTask(stack.crypto.get());
    VaultKeyPair pair = crypto->randomBoxKeyPair();
    const QString publicKey = pair.publicKeyBase64();
    stack.vault.unlock(std::move(pair));
    DatabaseProfile profile;
    profile.name = "orders";
    const EncryptedVaultItem sealed = crypto->encryptVaultItem(profile.toVaultJson(), publicKey);
    const auto record = [&](const QByteArray &permissions) {
        return "[{\"id\": 11, \"encrypted_blob\": \"" + sealed.encryptedBlob.toUtf8() + "\", \"nonce\": \""
            + sealed.nonce.toUtf8() + "\", \"encrypted_key\": \"" + sealed.encryptedKey.toUtf8()
            + "\", \"is_shared\": true, \"access_id\": 5, \"access_role\": \"viewer\", \"access_permissions\": "
            + permissions + "}]";
    };
    bodies.insert("/databases", record(R"({"allow_ai": true, "allow_metadata": false})"));
    attach();
    ASSERT_TRUE(waitUntil([&] { return reloaded(0, 0); }, 10000));
    ASSERT_EQ(databases().databaseProfiles().state().profiles.size(), 1)
        << databases().databaseProfiles().state().error.value_or("no error").toStdString();

    int ended = 0;
    QObject::connect(&databases(), &DatabaseLists::sharedAccessChanged, [&] { ++ended; });
    // Waits for this change's own reload: under load the groups of the one before may
    // answer late, and counting them ended the wait before this reload had compared.
    const auto change = [&] {
        const int loads = count("/databases");
        const int groupRequests = count("/databases/groups");
        const QJsonObject message{{"type", "data-changed"}, {"resource", "databases"}};
        emit socket().messageReceived("data-changed", message);
        emit socket().dataChanged("databases", message);
        ASSERT_TRUE(waitUntil([&] { return reloaded(loads, groupRequests); }, 10000));
    };
    bodies.insert("/databases", record(R"({"allow_metadata": false, "allow_ai": true})"));
    change();
    EXPECT_EQ(ended, 0) << "the same permissions in another key order";

    bodies.insert("/databases", record(R"({"allow_metadata": false, "allow_ai": false})"));
    change();
    EXPECT_EQ(ended, 1);
}
