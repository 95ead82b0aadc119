/*
 * Checks how the host and snippet lists follow the cloud, using canned answers per request line
 * and a record of the requests that were sent. A test sets an answer, runs a notifier's task to
 * its end and reads the resulting state; setting the same request line again replaces the answer
 * for the next fetch. Host tests cover order, failed fetches, re-fetching after a delete, reuse of
 * unchanged records and a clear during a fetch. The snippet test adds a vault and real encryption,
 * to show that one unreadable record does not spoil the list.
 */
#include "core/error_sink.h"
#include "core/errors.h"
#include "cloud_lists_fixture.h"
#include "inventory/host.h"
#include "inventory/hosts_notifier.h"
#include "inventory/snippets_notifier.h"
#include "vault/vault_notifier.h"
#include "cloud/api_service.h"
#include "cloud/sentry_reporter.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "test_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using ListsFixture = CloudListsFixture;

TEST_F(ListsFixture, WritesRefetchAndFailuresKeepTheList)
{
    HostsNotifier hosts(api);
    answer("GET /hosts", QJsonArray{QJsonObject{{"id", 3}}, QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}});
    runTask(hosts.fetch());
    ASSERT_EQ(hosts.state().size(), 3);
    EXPECT_EQ(hosts.state()[0].id, 3) << "the cloud's order is kept";

    // The first record is valid, so a fetch that merely skipped bad ones would leave one host.
    // Three hosts afterwards mean the old list was kept whole.
    answer("GET /hosts", QJsonArray{QJsonObject{{"id", 3}}, QJsonObject{{"id", "bad"}}});
    EXPECT_THROW(runTask(hosts.fetch()), StateError);
    EXPECT_EQ(hosts.state().size(), 3) << "a malformed record fails the whole fetch";

    QList<qint64> deleted;
    // Stays at -1 if the signal is not emitted, which cannot be mistaken for a request count.
    qsizetype requestsAtDelete = -1;
    QObject::connect(&hosts, &HostsNotifier::hostDeleted, [&](qint64 id) {
        deleted.append(id);
        requestsAtDelete = cloud.requests.size();
    });
    // Drops the earlier fetches from the record, so a count of 1 inside the signal handler means
    // the DELETE had been sent and the GET had not.
    cloud.requests.clear();
    answer("DELETE /hosts/3", QJsonObject{});
    answer("GET /hosts", QJsonArray{QJsonObject{{"id", 1}}});
    runTask(hosts.remove(3));
    EXPECT_EQ(deleted, QList<qint64>{3});
    EXPECT_EQ(requestsAtDelete, 1) << "tabs close before the re-fetch";
    EXPECT_EQ(requestLines(), QStringList({"DELETE /hosts/3", "GET /hosts"}));

    cloud.requests.clear();
    // The counts checked below are those left by the successful delete: one id signalled and one
    // host in the list.
    answer("DELETE /hosts/1", QJsonObject{{"message", "Forbidden"}}, 403);
    EXPECT_THROW(runTask(hosts.remove(1)), std::exception);
    EXPECT_TRUE(deleted.size() == 1 && hosts.state().size() == 1) << "a failed delete closes nothing";
    EXPECT_EQ(requestLines(), QStringList({"DELETE /hosts/1"})) << "a failed write re-fetches nothing";
}

// A fetch hands back the records that did not change as those it had, so what compares
// them next (the panels) finds them equal at once.
TEST_F(ListsFixture, AFetchKeepsTheUnchangedRecordsItHad)
{
    HostsNotifier hosts(api);
    const auto host = [](int id, const char *label) { return QJsonObject{{"id", id}, {"label", label}, {"hostname", "h"}}; };
    answer("GET /hosts", QJsonArray{host(1, "one"), host(2, "two"), host(3, "three")});
    runTask(hosts.fetch());
    // A copy made before the next fetch, which keeps the old string buffers alive. isSharedWith
    // compares buffers and not text, so equal strings that were parsed anew do not count as
    // shared.
    const QList<Host> first = hosts.state();
    // Id 3 moves from index 2 to 0, id 1 gets a new label, id 2 stays as it was and id 4 is new.
    answer("GET /hosts", QJsonArray{host(3, "three"), host(1, "renamed"), host(2, "two"), host(4, "four")});
    runTask(hosts.fetch());
    const QList<Host> &second = hosts.state();
    ASSERT_EQ(second.size(), 4);
    EXPECT_EQ(second[1].label, QStringLiteral("renamed"));
    EXPECT_TRUE(second[0].label.isSharedWith(first[2].label)) << "an unchanged record is the one held, moved or not";
    EXPECT_TRUE(second[2].hostname.isSharedWith(first[1].hostname));
    // The hostname is "h" both times, yet its buffer is new: reuse works on whole records, not on
    // single fields.
    EXPECT_FALSE(second[1].hostname.isSharedWith(first[0].hostname)) << "a changed record is the one read";
    EXPECT_FALSE(hosts.lastChange().sameIds) << "moved and added ids";
    // Ids 2 and 3 are absent although 3 moved. Moves show in sameIds, while this set holds records
    // whose content is new or different.
    EXPECT_EQ(hosts.lastChange().changed, (QSet<qint64>{1, 4}));

    // The same ids in the same order: what differs, by id; nothing else set since.
    answer("GET /hosts", QJsonArray{host(3, "three"), host(1, "renamed"), host(2, "again"), host(4, "four")});
    runTask(hosts.fetch());
    EXPECT_TRUE(hosts.lastChange().sameIds);
    EXPECT_EQ(hosts.lastChange().changed, QSet<qint64>{2});
    hosts.clear();
    EXPECT_FALSE(hosts.lastChange().sameIds) << "unknown for a list a fetch did not set";
}

TEST_F(ListsFixture, ClearDropsAFetchStillRunning)
{
    HostsNotifier hosts(api);
    answer("GET /hosts", QJsonArray{QJsonObject{{"id", 1}}});
    // The fetch is started but not run to its end, so the clear falls between the request and the
    // handling of its answer. The task must still finish without throwing.
    auto running = hosts.fetch();
    hosts.clear();
    runTask(std::move(running));
    EXPECT_TRUE(hosts.state().isEmpty()) << "a sign-out during a fetch must not bring the account's list back";
}

TEST_F(ListsFixture, SnippetsOpenOneByOneAndNeverFailTheFetch)
{
    VaultNotifier vault;
    SodiumCryptoProvider crypto(PasswordHashLimits::interactive());
    SodiumCryptoService *service = runTask(crypto.get());
    VaultKeyPair mine = service->randomBoxKeyPair();
    const VaultKeyPair other = service->randomBoxKeyPair();
    // Builds a snippet as the cloud stores it, with command and description sealed to the given
    // public key. Only the holder of the matching private key can open it.
    const auto sealFor = [&](const VaultKeyPair &pair, const QString &command) {
        const EncryptedVaultItem item =
            service->encryptVaultItem({{"command", command}, {"description", QJsonValue::Null}}, pair.publicKeyBase64());
        return QJsonObject{{"encrypted_blob", item.encryptedBlob}, {"nonce", item.nonce},
                           {"encrypted_snippet_key", item.encryptedKey}};
    };
    // This one is sealed to the key the vault gets later, the next one to a key it does not have.
    // The names b and a also fix their order once the list is sorted.
    QJsonObject opens = sealFor(mine, "uptime");
    opens.insert("id", 1);
    opens.insert("name", "b");
    QJsonObject foreign = sealFor(other, "reboot");
    foreign.insert("id", 2);
    foreign.insert("name", "a");
    answer("GET /snippets", QJsonArray{opens, foreign, QJsonObject{{"id", 3}, {"name", "Plain"}, {"command", "ls"}, {"os", "linux"}}});

    SnippetsNotifier snippets(api, {vault, crypto});
    runTask(snippets.fetch());
    ASSERT_EQ(snippets.state().size(), 3);
    EXPECT_EQ(snippets.state()[0].id, 3) << "linux sorts before all";
    // While the vault is locked both sealed snippets are still listed, with the reason in
    // decryptError.
    for (const Snippet &snippet : snippets.state()) {
        if (snippet.id != 3) {
            EXPECT_EQ(snippet.decryptError, "vault_locked");
        }
    }
    EXPECT_TRUE(reports.isEmpty()) << "a locked vault is no failure";

    // The key pair is moved into the vault, so anything sealed with sealFor(mine, ...) has to be
    // built before this line.
    vault.unlock(std::move(mine));
    runTask(snippets.fetch());
    EXPECT_EQ(snippets.state()[1].name, "a");
    EXPECT_EQ(snippets.state()[1].decryptError, "SodiumError");
    EXPECT_EQ(snippets.state()[2].command, "uptime");
    EXPECT_EQ(snippets.state()[2].decryptError, std::nullopt);
    // One report for two sealed snippets: the foreign one failed and was reported, and the fetch
    // still completed.
    EXPECT_EQ(reports, QList<QString>{"snippets.decryptSnippet"});

    // Makes the POST the first recorded request, whose body is read below.
    cloud.requests.clear();
    answer("POST /snippets", QJsonObject{{"id", 4}});
    runTask(snippets.duplicate(1));
    const QJsonObject body = QJsonDocument::fromJson(cloud.requests.first().body).object();
    EXPECT_EQ(body.value("name"), "b (Copy)");
    EXPECT_TRUE(body.value("command").isNull()) << "a sealed copy carries no clear command";
    // The same nonce shows that the sealed data is copied as it stands and not encrypted again.
    EXPECT_EQ(body.value("nonce"), opens.value("nonce"));
    EXPECT_THROW(runTask(snippets.duplicate(99)), StateError);
}

