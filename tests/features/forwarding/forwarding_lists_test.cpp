/*
 * Checks how two list notifiers turn cloud answers into state. MachinesNotifier drops rows it
 * cannot parse and then applies VPN status changes and removals to what is left;
 * PortForwardingNotifier opens the sealed target of a rule or keeps the row with the reason it
 * could not. The tests set an answer on the fixture's cloud, run fetch() and read state(), while
 * rows that fail to parse or decrypt leave an entry in reports. Rules are opened as they load, so
 * a change of the vault shows after the next fetch().
 */
#include "cloud_lists_fixture.h"
#include "features/forwarding/machines_notifier.h"
#include "features/forwarding/port_forwarding_notifier.h"
#include "test_loop.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

using ForwardingListsFixture = CloudListsFixture;

TEST_F(ForwardingListsFixture, MachinesSkipBadRowsAndFollowVpnStatus)
{
    MachinesNotifier machines(api);
    // Two of the four entries are unusable, an object without an id and a bare number. Each costs
    // one report and neither stops the other rows from loading.
    answer("GET /machines", QJsonArray{QJsonObject{{"id", "m1"}, {"name", "Laptop"}, {"ipAddresses", QJsonArray{"100.64.0.1"}}},
                                       QJsonObject{{"name", "no id"}}, 5,
                                       QJsonObject{{"id", "m2"}, {"name", "Server"}, {"online", true}}});
    runTask(machines.fetch());
    ASSERT_EQ(machines.state().size(), 2);
    EXPECT_EQ(reports, QList<QString>({"machines.parseRow", "machines.parseRow"}));

    machines.updateVpnStatus("", "connected", "100.64.0.1");
    EXPECT_TRUE(machines.state()[0].online);
    machines.updateVpnStatus("server", "disconnected", "");
    EXPECT_TRUE(machines.state()[1].online) << "status updates match names exactly";
    // An empty name and address match nothing; m1 and m2 both stay.
    machines.removeVpnMachine("", "");
    EXPECT_EQ(machines.state().size(), 2);
    // Removal also trims the name, so "  SERVER " finds "Server" and m2 goes.
    machines.removeVpnMachine("  SERVER ", "");
    EXPECT_EQ(machines.state().size(), 1) << "removal matches names in any case";
}

TEST_F(ForwardingListsFixture, AVpnRemovalNeverGuessesBetweenDevicesOfTheSameName)
{
    MachinesNotifier machines(api);
    answer("GET /machines", QJsonArray{QJsonObject{{"id", "a"}, {"name", "laptop"}, {"ipAddresses", QJsonArray{"100.64.0.1"}}},
                                       QJsonObject{{"id", "b"}, {"name", "Laptop"}, {"ipAddresses", QJsonArray{"100.64.0.2"}}},
                                       QJsonObject{{"id", "c"}, {"name", "server"}, {"ipAddresses", QJsonArray{"100.64.0.3"}}}});
    const auto ids = [&] {
        QStringList out;
        for (const Machine &machine : machines.state())
            out.append(machine.id);
        return out;
    };
    const struct {
        const char *name;
        QString hostname, ip, id;
        QStringList left;
    } cases[] = {
        {"shared name alone", "laptop", "", "", {"a", "b", "c"}},
        {"shared name with an address", "laptop", "100.64.0.2", "", {"a", "c"}},
        {"id only", "", "", "a", {"b", "c"}},
        {"id wins over a shared name", "LAPTOP", "", "b", {"a", "c"}},
        {"unique name", " Server ", "", "", {"a", "b"}},
        {"nothing given", "", "", "", {"a", "b", "c"}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Loads all three machines again, since the case before may have removed one.
        runTask(machines.fetch());
        machines.removeVpnMachine(testCase.hostname, testCase.ip, testCase.id);
        EXPECT_EQ(ids(), testCase.left);
    }
}

TEST_F(ForwardingListsFixture, ForwardingRulesUseOnlyTheirOwnSealedTarget)
{
    VaultNotifier vault;
    SodiumCryptoProvider crypto(PasswordHashLimits::interactive());
    SodiumCryptoService *service = runTask(crypto.get());
    VaultKeyPair mine = service->randomBoxKeyPair();
    const VaultKeyPair other = service->randomBoxKeyPair();
    // Builds a rule row as the cloud would return it, with the target sealed to the public key of
    // the given pair. Only that pair can open it, which is how one row gets to be foreign to the
    // vault.
    const auto sealed = [&](qint64 id, const VaultKeyPair &pair, const QJsonObject &target) {
        const EncryptedVaultItem item = service->encryptVaultItem(target, pair.publicKeyBase64());
        return QJsonObject{{"id", id}, {"label", "r"}, {"type", "local"}, {"encrypted_blob", item.encryptedBlob},
                           {"nonce", item.nonce}, {"encrypted_port_forward_key", item.encryptedKey}};
    };
    QJsonObject opens = sealed(1, mine, {{"remote_host", "db"}, {"remote_port", 5432}});
    QJsonObject foreign = sealed(2, other, {{"remote_host", "db"}, {"remote_port", 5432}, {"bind_address", "127.0.0.1"}});
    // Two of three sealed fields and a target in the clear: the clear one must not be used.
    QJsonObject clear{{"id", 3}, {"label", "c"}, {"nonce", "bm9uY2U="}, {"encrypted_blob", "YmxvYg=="},
                      {"remote_host", "evil.example"}, {"remote_port", 22}, {"bind_address", "0.0.0.0"}};
    answer("GET /port-forwarding", QJsonArray{opens, foreign, clear});
    PortForwardingNotifier rules(api, {vault, crypto});

    // The vault has no key yet. The rows are still listed, marked "vault_locked" and without a
    // target, rather than dropped.
    runTask(rules.fetch());
    ASSERT_EQ(rules.state().size(), 3);
    EXPECT_EQ(rules.state()[0].value("decrypt_error"), "vault_locked");
    EXPECT_FALSE(rules.state()[0].contains("remote_host"));

    // The key pair moves into the vault here, so mine must not be used for sealing after this
    // line.
    vault.unlock(std::move(mine));
    runTask(rules.fetch());
    const QJsonObject &opened = rules.state()[0];
    EXPECT_EQ(opened.value("remote_host"), "db");
    EXPECT_EQ(opened.value("remote_port"), 5432);
    EXPECT_TRUE(opened.value("bind_address").isNull()) << "missing in the target: the runner then listens on loopback";
    EXPECT_FALSE(opened.contains("decrypt_error"));
    EXPECT_EQ(rules.state()[1].value("decrypt_error"), "SodiumError");
    // The list spans both loads: a locked vault and a missing target are not reported, only the
    // row that failed to decrypt.
    EXPECT_EQ(reports, QList<QString>{"portForwarding.decryptRule"});
    const QJsonObject &unsealed = rules.state()[2];
    EXPECT_EQ(unsealed.value("decrypt_error"), "missing_target");
    for (const char *field : {"remote_host", "remote_port", "bind_address"})
        EXPECT_FALSE(unsealed.contains(field)) << field;
}

TEST_F(ForwardingListsFixture, AnOlderForwardingRulesLoadThatEndsLateIsDropped)
{
    VaultNotifier vault;
    SodiumCryptoProvider crypto(PasswordHashLimits::interactive());
    PortForwardingNotifier rules(api, {vault, crypto});
    // The request number doubles as the rule's id, so the id in the state tells which load it came
    // from: 1 is the slow one, 2 the quick one.
    int gets = 0;
    cloud.handler = [&](const HttpResponder::Request &) {
        // The first load answers long after the second.
        ++gets;
        const QByteArray body = QJsonDocument(QJsonArray{QJsonObject{{"id", gets}, {"label", "load"}}}).toJson();
        return HttpResponder::Answer{200, body, "application/json", false, {}, false, gets == 1 ? 1500 : 0};
    };
    auto older = rules.fetch();
    // The first request must have arrived before the second load starts, or the two could swap
    // numbers and delays.
    ASSERT_TRUE(waitUntil([&] { return gets == 1; }));
    runTask(rules.fetch());
    EXPECT_EQ(rules.state().value(0).value("id"), 2);
    // Running the older load to its end makes sure its late answer was handled before the state is
    // checked again.
    runTask(std::move(older));
    EXPECT_EQ(rules.state().value(0).value("id"), 2) << "the older list must not come back";
}
