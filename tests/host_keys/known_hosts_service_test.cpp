/*
 * Checks the list of trusted SSH host keys through a service that keeps it as one JSON text in an
 * in-memory preference store. Because the store is shared with the tests, they can read that text
 * directly, plant damaged or incomplete text, or make writes fail, and then see what the service
 * does with it. The first tests cover the service alone: verdicts, order of entries, defaults and
 * errors. The last one goes a layer up, where a verdict becomes a question to the user and a yes
 * writes the offered key back into the same list.
 */
#include "memory_preference_store.h"
#include "host_keys/host_key_trust.h"
#include "host_keys/known_hosts_service.h"
#include "l10n/localization_scope.h"
#include "shown_failure.h"
#include "test_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Sixteen hex pairs and 15 colons, 47 characters. Cases that need a different MD5 replace the
// first pair with "00:" + kMd5.mid(3), which keeps the length and form.
const QString kMd5 = QStringLiteral("aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99");
const QString kSha = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");

// The defaults describe one Ed25519 key with both fingerprints, so a test names just what differs.
// An empty sha gives an entry that has the MD5 alone.
KnownHost entry(const QString &host, int port, const QString &algorithm = QStringLiteral("ssh-ed25519"),
    const QString &md5 = kMd5, const QString &sha = kSha)
{
    return KnownHost{host, port, algorithm, md5, QStringLiteral("2026-12-17T06:00:00.000"), sha};
}

class KnownHostsServiceTest : public ::testing::Test {
protected:
    // Declared before store because members are built in this order and store is built on it. Both
    // work on the same object, so values planted here are what the service reads next.
    MemoryPreferenceStore preferences;
    KnownHostsService store{preferences};
};

} // namespace

TEST_F(KnownHostsServiceTest, VerdictsFollowAlgorithmAndBothFingerprints)
{
    EXPECT_TRUE(store.getAll().isEmpty());
    EXPECT_EQ(store.verify(QStringLiteral("10.0.0.5"), 22, QStringLiteral("ssh-ed25519"), kMd5, kSha), KnownHostVerdict::Unknown);

    store.add(entry(QStringLiteral("10.0.0.5"), 22));
    // This entry has no SHA-256; the two "legacy" cases below depend on that.
    store.add(entry(QStringLiteral("legacy"), 22, QStringLiteral("ssh-ed25519"), kMd5, QString()));
    // The same fingerprints are stored under two RSA signature names, to show that the name a
    // server happens to negotiate does not count as a change of key.
    store.add(entry(QStringLiteral("rsa"), 22, QStringLiteral("rsa-sha2-256")));
    store.add(entry(QStringLiteral("rsa512"), 22, QStringLiteral("rsa-sha2-512")));
    struct Case {
        const char *name;
        QString host;
        int port;
        QString algorithm;
        QString md5;
        QString sha;
        KnownHostVerdict verdict;
    };
    const QString ed = QStringLiteral("ssh-ed25519");
    // An entry is looked up by exact host and port first, and no match gives Unknown. For a match,
    // a different MD5, SHA-256 or key type gives Changed. With "legacy" an equal MD5 still gives
    // Unknown, as there is no SHA-256 to confirm it, while a different MD5 is enough for Changed.
    // RSA names count as one type: stored rsa-sha2-512 against offered ssh-rsa is Trusted, but
    // rsa-sha2-256 against ecdsa-sha2-nistp256 is Changed.
    const QList<Case> cases{
        {"same key", QStringLiteral("10.0.0.5"), 22, ed, kMd5, kSha, KnownHostVerdict::Trusted},
        {"other port", QStringLiteral("10.0.0.5"), 2222, ed, kMd5, kSha, KnownHostVerdict::Unknown},
        {"name compared exactly", QStringLiteral("10.0.0.5 "), 22, ed, kMd5, kSha, KnownHostVerdict::Unknown},
        {"other md5", QStringLiteral("10.0.0.5"), 22, ed, QStringLiteral("00:") + kMd5.mid(3), kSha, KnownHostVerdict::Changed},
        {"md5 collision", QStringLiteral("10.0.0.5"), 22, ed, kMd5, QStringLiteral("SHA256:other"), KnownHostVerdict::Changed},
        {"ed25519 to rsa switch", QStringLiteral("10.0.0.5"), 22, QStringLiteral("rsa-sha2-512"), kMd5, kSha, KnownHostVerdict::Changed},
        {"one rsa key, other signature algorithm", QStringLiteral("rsa"), 22, QStringLiteral("rsa-sha2-512"), kMd5, kSha, KnownHostVerdict::Trusted},
        {"one rsa key, stored as rsa-sha2-512", QStringLiteral("rsa512"), 22, QStringLiteral("ssh-rsa"), kMd5, kSha, KnownHostVerdict::Trusted},
        {"rsa to ecdsa switch", QStringLiteral("rsa"), 22, QStringLiteral("ecdsa-sha2-nistp256"), kMd5, kSha, KnownHostVerdict::Changed},
        {"other rsa key", QStringLiteral("rsa"), 22, QStringLiteral("rsa-sha2-256"), QStringLiteral("00:") + kMd5.mid(3), kSha, KnownHostVerdict::Changed},
        {"entry without sha-256 proves nothing", QStringLiteral("legacy"), 22, ed, kMd5, kSha, KnownHostVerdict::Unknown},
        {"entry without sha-256, other key", QStringLiteral("legacy"), 22, ed, QStringLiteral("00:") + kMd5.mid(3), kSha, KnownHostVerdict::Changed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.verify(c.host, c.port, c.algorithm, c.md5, c.sha), c.verdict);
    }
}

TEST_F(KnownHostsServiceTest, AddReplacesAndMovesToTheEndInTheStoredForm)
{
    store.add(entry(QStringLiteral("a"), 22));
    store.add(entry(QStringLiteral("a"), 2222));
    store.add(entry(QStringLiteral("b"), 22));
    // Host and port together are the key, so this replaces the first entry although the algorithm
    // differs. The list goes from a:22, a:2222, b:22 to a:2222, b:22, a:22.
    store.add(entry(QStringLiteral("a"), 22, QStringLiteral("rsa-sha2-512")));

    const QList<KnownHost> all = store.getAll();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].key(), QStringLiteral("a:2222"));
    EXPECT_EQ(all[1].key(), QStringLiteral("b:22"));
    EXPECT_EQ(all[2].key(), QStringLiteral("a:22"));
    EXPECT_EQ(all[2].algorithm, QStringLiteral("rsa-sha2-512"));

    // One JSON text, keys in their fixed order.
    const QString text = preferences.values.value(KnownHostsService::kPreferenceKey).toString();
    // A QJsonObject writes its keys sorted, which would put addedAt first, so this prefix also
    // guards against building the text that way.
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "[{\"hostname\":\"a\",\"port\":2222,\"algorithm\":\"ssh-ed25519\",\"fingerprint\":\"%1\",\"addedAt\":").arg(kMd5)));
    EXPECT_TRUE(QJsonDocument::fromJson(text.toUtf8()).isArray());

    // Removing a:22 must leave a:2222 alone, since the port is part of the key.
    store.remove(QStringLiteral("a"), 22);
    EXPECT_EQ(store.getAll().size(), 2);
    EXPECT_FALSE(store.find(QStringLiteral("a"), 22).has_value());
    EXPECT_EQ(store.find(QStringLiteral("a"), 2222)->port, 2222);
}

TEST_F(KnownHostsServiceTest, MissingFieldsReadAsDefaultsAndQuotesSurvive)
{
    // The port is absent and the algorithm is null; both count as missing and read as 22 and an
    // empty string. The escaped quote in the host name must come back as a plain one.
    preferences.values.insert(KnownHostsService::kPreferenceKey,
        QStringLiteral("[{\"hostname\":\"h\\\"x\",\"algorithm\":null,\"fingerprint\":\"f\"}]"));
    const QList<KnownHost> all = store.getAll();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].hostname, QStringLiteral("h\"x"));
    EXPECT_EQ(all[0].port, 22);
    EXPECT_EQ(all[0].algorithm, QString());
    // Adding rewrites the whole text, so the older entry passes through reading and writing once
    // more. It stays at index 0 because the new one goes to the end.
    store.add(entry(QStringLiteral("new"), 22));
    EXPECT_EQ(store.getAll().at(0).hostname, QStringLiteral("h\"x"));
}

TEST_F(KnownHostsServiceTest, ADamagedValueFailsEveryOperationUntilReset)
{
    // In turn: no JSON, an object where the array belongs, an element that is no object, a port
    // given as text, a host name given as a number. A missing field is tolerated, a field of the
    // wrong type is not.
    for (const char *damaged : {"not json", "{\"hostname\":\"a\"}", "[1]", "[{\"port\":\"22\"}]", "[{\"hostname\":5}]"}) {
        SCOPED_TRACE(damaged);
        preferences.values.insert(KnownHostsService::kPreferenceKey, QString::fromLatin1(damaged));
        EXPECT_THROW(store.getAll(), KnownHostsCorruptError);
        EXPECT_THROW(store.verify(QStringLiteral("a"), 22, QStringLiteral("ssh-ed25519"), kMd5, kSha), KnownHostsCorruptError);
        // Adding has to read the list first, so it fails before it writes; otherwise it would
        // replace the damaged text with a list of one entry.
        EXPECT_THROW(store.add(entry(QStringLiteral("a"), 22)), KnownHostsCorruptError);
        EXPECT_THROW(store.remove(QStringLiteral("a"), 22), KnownHostsCorruptError);
        // Nothing repairs it behind the user's back.
        EXPECT_EQ(preferences.values.value(KnownHostsService::kPreferenceKey).toString(), QString::fromLatin1(damaged));
        // EXPECT_THROW does not hand over the exception, so a second call catches it to look at
        // its message.
        try {
            store.getAll();
        } catch (const KnownHostsCorruptError &error) {
            EXPECT_TRUE(error.message().startsWith(QLatin1String("The list of known hosts is damaged (")));
        }
        LocalizationScope german;
        german.setLocale(QLocale(QLocale::German));
        // What the user sees follows the locale and leaves out the detail that message() puts in
        // parentheses.
        EXPECT_EQ(shownFailure([&] { store.getAll(); }),
                  "Die Liste der bekannten Hosts ist beschädigt. Setzen Sie sie unter „Bekannte Hosts“ zurück.");
        store.reset();
        EXPECT_TRUE(store.getAll().isEmpty());
    }
}

TEST_F(KnownHostsServiceTest, WriteFailuresReachTheCaller)
{
    // The write fails after a good read of an empty list. The error must come out of add, or a
    // caller would believe the key was stored.
    preferences.failWrites = true;
    EXPECT_THROW(store.add(entry(QStringLiteral("a"), 22)), AppError);
}

// A changed key is asked about with the key trusted until now beside it; accepting it
// replaces the entry.
TEST_F(KnownHostsServiceTest, TheQuestionAboutAChangedKeyNamesTheKeyTrustedBefore)
{
    store.add(entry(QStringLiteral("10.0.0.5"), 22));
    // Empty until the prompter runs, so it also tells whether a question was asked at all.
    std::optional<HostKeyPrompt> asked;
    const HostKeyPrompter accept = [&](HostKeyPrompt prompt) -> QCoro::Task<bool> {
        asked = prompt;
        co_return true;
    };
    // Differs from the stored entry in key type and in both fingerprints, so the verdict is
    // Changed and the prompter is called.
    const SshHostKey offered{QStringLiteral("rsa-sha2-512"), QStringLiteral("ssh-rsa"), QString(47, 'a'), QStringLiteral("SHA256:new")};
    EXPECT_TRUE(runTask(knownHostsCheck(store, QStringLiteral("10.0.0.5"), 22, accept)(offered)));
    ASSERT_TRUE(asked.has_value());
    EXPECT_TRUE(asked->changed);
    EXPECT_EQ(asked->previousAlgorithm, QStringLiteral("ssh-ed25519"));
    EXPECT_EQ(asked->previousSha256, kSha);
    EXPECT_EQ(store.find(QStringLiteral("10.0.0.5"), 22)->fingerprintSha256, QStringLiteral("SHA256:new"));

    // A host never seen has nothing before.
    asked.reset();
    EXPECT_TRUE(runTask(knownHostsCheck(store, QStringLiteral("10.0.0.6"), 22, accept)(offered)));
    ASSERT_TRUE(asked.has_value());
    EXPECT_FALSE(asked->changed);
    EXPECT_TRUE(asked->previousAlgorithm.isEmpty());
}
