/*
 * Runs the real app container against an in-memory cloud, so that dialog tests exercise the actual
 * HTTP, vault and list code. FakeCloud answers each request from its record lists, HostsFixture
 * builds a container on its address and unlocks the vault, and HostsWidgetTest adds a window to
 * open dialogs over. Tests put records in with add(), act on a dialog, and then read the requests
 * back with seen() or lastBody(). Replies arrive through the event loop, so a test has to wait
 * before it checks their effect.
 */
#pragma once

#include "app/app_container.h"
#include "dialog_helpers.h"
#include "http_responder.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "features/forwarding/forwarding_lists.h"
#include "inventory/account_lists.h"
#include "vault/vault_notifier.h"
#include "features/hosts/hosts_dependencies.h"
#include "features/monitoring/monitoring_feature.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "test_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

// The cloud's record families as the panels use them, kept in memory behind a real
// HTTP server: GET lists and items, POST adds with a new id, PUT replaces, DELETE
// removes. A request whose "METHOD /path" starts with an entry of `failing` gets a 500.
class FakeCloud {
public:
    FakeCloud()
    {
        // Registers the families that exist from the start, even when empty. A path outside them
        // gets an empty success instead of a 404.
        for (const char *family : {"/hosts/groups", "/hosts", "/keys", "/snippets", "/workspaces", "/remote-desktop/hosts",
                                   "/remote-desktop/groups"})
            records.insert(QString::fromLatin1(family), {});
        // The handler keeps a pointer to this object, so a FakeCloud must stay where it was built.
        http.handler = [this](const HttpResponder::Request &request) { return answer(request); };
    }

    QString apiUrl() const { return http.baseUrl(); }

    // Adds a record as the cloud would hold it; answers its id.
    qint64 add(const QString &family, QJsonObject record)
    {
        // One counter serves all families, so a group and a host never get the same id from it. An
        // id already in the record is overwritten.
        const qint64 id = nextId++;
        record.insert(QStringLiteral("id"), id);
        // Indexing creates the list for an unknown family, which answer() then serves like the
        // others.
        records[family].append(record);
        return id;
    }
    QJsonObject record(const QString &family, qint64 id) const
    {
        for (const QJsonObject &record : records.value(family))
            if (record.value(QStringLiteral("id")).toInteger() == id)
                return record;
        // An unknown id gives an empty object and no error.
        return {};
    }
    // The requests seen so far with this method and path prefix.
    QList<HttpResponder::Request> seen(const QByteArray &method, const QByteArray &pathPrefix) const
    {
        // The path is matched as a prefix: "/hosts" also finds "/hosts/groups" and "/hosts/3", and
        // "/hosts/1" would find "/hosts/12".
        QList<HttpResponder::Request> found;
        for (const HttpResponder::Request &request : http.requests)
            if (request.method == method && request.target.startsWith("/api" + pathPrefix))
                found.append(request);
        return found;
    }

    HttpResponder http;
    QMap<QString, QList<QJsonObject>> records;
    // Entries look like "PUT /hosts" and, being prefixes, also cover the paths below. They are
    // read on each request, so a test can change them while the container runs.
    QStringList failing;
    qint64 nextId = 1;

private:
    // Anything but an array is written as an object, so a bare string or number would come out as
    // {}.
    static HttpResponder::Answer json(const QJsonValue &value, int status = 200)
    {
        return {status, value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                        : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)};
    }

    HttpResponder::Answer answer(const HttpResponder::Request &request)
    {
        const QString method = QString::fromLatin1(request.method);
        // Drops the four characters of "/api" and the query: "/api/hosts/12?x=1" becomes
        // "/hosts/12".
        const QString path = QString::fromLatin1(request.target).mid(4).section(QLatin1Char('?'), 0, 0);
        // Checked before any record is touched, so a refused request leaves the lists as they
        // were.
        for (const QString &prefix : failing)
            if ((method + QLatin1Char(' ') + path).startsWith(prefix))
                return json(QJsonObject{{QStringLiteral("message"), QStringLiteral("The cloud refused this.")}}, 500);
        QString family;
        // The longest matching family wins. "/hosts/groups/3" fits both "/hosts" and
        // "/hosts/groups"; under the shorter one, "groups/3" would be taken for an id and end in a
        // 404. The slash keeps "/hosts" from matching a path that merely begins with the same
        // letters.
        for (auto it = records.keyBegin(); it != records.keyEnd(); ++it)
            if ((path == *it || path.startsWith(*it + QLatin1Char('/'))) && it->size() > family.size())
                family = *it;
        // Lets the container call services this fake does not model without running into errors.
        if (family.isEmpty())
            return method == QLatin1String("GET") ? json(QJsonArray{}) : json(QJsonObject{});
        // For "/hosts/12" this leaves "12". For the family path itself the start lies past the
        // end, and mid() gives an empty string.
        const QString rest = path.mid(family.size() + 1);
        bool isId = false;
        const qint64 id = rest.toLongLong(&isId);
        // A reference into the map, so what add() appends below is seen through it, and last() is
        // the new record with its id.
        QList<QJsonObject> &list = records[family];
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (method == QLatin1String("GET") && rest.isEmpty()) {
            QJsonArray array;
            for (const QJsonObject &record : list)
                array.append(record);
            return json(array);
        }
        if (method == QLatin1String("POST") && rest.isEmpty()) {
            add(family, body);
            return json(list.last());
        }
        // A rest that is not a number skips the loop and ends in the 404 below.
        for (qsizetype i = 0; i < list.size() && isId; ++i) {
            if (list[i].value(QStringLiteral("id")).toInteger() != id)
                continue;
            if (method == QLatin1String("GET"))
                return json(list[i]);
            if (method == QLatin1String("PUT")) {
                // Fields missing from the body are lost, as nothing is merged with the old record.
                // The id comes from the path, whatever the body says.
                QJsonObject replaced = body;
                replaced.insert(QStringLiteral("id"), id);
                list[i] = replaced;
                return json(replaced);
            }
            if (method == QLatin1String("DELETE")) {
                // Removing inside the loop is fine only because the method returns right after.
                list.removeAt(i);
                return json(QJsonObject{});
            }
        }
        // Reached for an unknown id, a rest that is no number, and a method not handled above,
        // such as PUT on a whole family.
        return json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found")}}, 404);
    }
};

// The monitors the container's monitoring feature keeps.
inline MonitoringNotifier &containerMonitoring(AppContainer &c)
{
    return c.features().object<Monitoring>().monitors();
}

// What the hosts panels and dialogs take, from a container.
inline HostsDependencies hostsDependencies(AppContainer &c)
{
    // Filled by position, so the order has to follow the members of HostsDependencies.
    return {c.accountListsProvider(), c.features().object<ForwardingLists>().machines(), containerMonitoring(c), c.authProvider(), c.vaultProvider(),
            c.sodiumCryptoProvider(), c.settingsProvider(),   c.viewLayoutProvider(),
            c.sidebarViewProvider(),  c.workspacesProvider(), c.knownHostsServiceProvider(),
            c.hostTestServiceProvider()};
}

// An app container on the fake cloud, its vault unlocked, and the panels' dependencies.
struct HostsFixture {
    // The cloud member is already listening when this body runs, so its address can go into the
    // dependencies before the container is built.
    HostsFixture()
    {
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.apiUrl();
        auto preferences = std::make_unique<MemoryPreferenceStore>();
        // Taken before the move, since the unique_ptr is empty afterwards. The pointer doesn't own
        // the store and must not be used once the container is gone.
        preferenceStore = preferences.get();
        dependencies.preferences = std::move(preferences);
        dependencies.secureStore = std::make_unique<MemorySecureStore>();
        container = std::make_unique<AppContainer>(std::move(dependencies));
        unlockVault();
    }

    // Each call takes another pair from randomBoxKeyPair(), so credentials sealed before a later
    // unlock can't be opened with the new keys.
    void unlockVault()
    {
        SodiumCryptoService *crypto = runTask(container->sodiumCryptoProvider().get());
        container->vaultProvider().unlock(crypto->randomBoxKeyPair());
    }
    void lockVault() { container->vaultProvider().lock(); }
    SodiumCryptoService &crypto() { return *runTask(container->sodiumCryptoProvider().get()); }
    AccountLists &lists() { return container->accountListsProvider(); }

    HostsDependencies dependencies() { return hostsDependencies(*container); }

    // Declared before the container and so destroyed after it: the server outlives the code that
    // sends to it.
    FakeCloud cloud;
    MemoryPreferenceStore *preferenceStore = nullptr;
    std::unique_ptr<AppContainer> container;
};

// A widget test on the fake cloud with a shown window to open dialogs over.
struct HostsWidgetTest : ::testing::Test {
    // Declared before the window, so the window and its child dialogs are destroyed while the
    // services they use still exist.
    HostsFixture f;
    QWidget window;

    HostsWidgetTest()
    {
        window.resize(1000, 760);
        window.show();
    }
    // AppToast::entries() is static, so toasts left over would be counted by the next test.
    ~HostsWidgetTest() override { clearToasts(); }

    // The body of the last request with this method and path prefix.
    QJsonObject lastBody(const QByteArray &method, const QByteArray &path)
    {
        // Matches by prefix like seen(), so a path without an id may pick up a request for another
        // record. With no match the body is an empty object.
        const auto requests = f.cloud.seen(method, path);
        return requests.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(requests.last().body).object();
    }
};
