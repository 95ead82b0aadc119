/*
 * Runs SftpPreferences against an in-memory store and checks settings, transfer history, trusted
 * host fingerprints and remote bookmarks. Values are written either through the class or straight
 * into the store under their keys, then read back through the class, so the tests fix the stored
 * format as well as the behaviour. Several tests depend on a read going to the store at the time
 * of the call, because the data was changed by another instance or under the raw key. The last
 * test covers SftpTransferRecord alone, the JSON text that one history entry is made of.
 */
#include "memory_preference_store.h"
#include "features/sftp/sftp_preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(SftpPreferences, FreshStoreGivesTheDefaults)
{
    MemoryPreferenceStore store;
    // Nothing has been written yet, so each value below is the fallback used for a missing key.
    const SftpSettings settings = SftpPreferences(store).settings();
    EXPECT_FALSE(settings.showHiddenFiles);
    EXPECT_EQ(settings.parallelTransfers, 2);
    EXPECT_TRUE(settings.preserveTimestamps && settings.preservePermissions && settings.useTemporaryTransferFiles
        && settings.resumePartialTransfers && settings.autoReconnectTransfers);
    EXPECT_EQ(settings.maxRetryCount, 2);
    EXPECT_EQ(settings.bandwidthLimitBytesPerSecond, 0);
    EXPECT_EQ(settings.transferSkipPatterns, QStringLiteral(".git,node_modules"));
    EXPECT_EQ(settings.symlinkCopyMode, SftpSymlinkMode::Skip);
    EXPECT_TRUE(SftpPreferences(store).history().isEmpty());
}

TEST(SftpPreferences, SettingsRoundTripAndUnknownModesFallBack)
{
    MemoryPreferenceStore store;
    SftpPreferences preferences(store);
    SftpSettings settings;
    settings.parallelTransfers = 5;
    settings.symlinkCopyMode = SftpSymlinkMode::CopyLink;
    settings.bandwidthLimitBytesPerSecond = 2048;
    preferences.saveSettings(settings);
    // Reading the raw key pins the stored spelling: the mode is kept as a word, so renaming that
    // word would make existing stores fall back to Skip.
    EXPECT_EQ(store.value(QStringLiteral("sftp.symlinkCopyMode"))->toString(), QStringLiteral("copyLink"));
    EXPECT_EQ(preferences.settings().parallelTransfers, 5);
    EXPECT_EQ(preferences.settings().symlinkCopyMode, SftpSymlinkMode::CopyLink);
    // Written past the preferences object, so the next read also shows that settings() does not
    // answer from a copy kept since saveSettings.
    store.setValue(QStringLiteral("sftp.symlinkCopyMode"), QStringLiteral("sideways"));
    EXPECT_EQ(preferences.settings().symlinkCopyMode, SftpSymlinkMode::Skip);
}

TEST(SftpPreferences, TabsSharingTheStoreNeverEraseEachOthersRecords)
{
    MemoryPreferenceStore store;
    // Two instances over one store play the part of two tabs. The calls alternate between them, so
    // an instance that wrote back a list it had loaded earlier would drop what the other one
    // added.
    SftpPreferences first(store);
    SftpPreferences second(store);
    SftpTransferRecord record;
    record.direction = QStringLiteral("upload");
    record.status = QStringLiteral("Done");
    record.completedAt = QDateTime::currentDateTime();
    record.name = QStringLiteral("from-first");
    first.record(record);
    record.name = QStringLiteral("from-second");
    second.record(record);
    first.trust(QStringLiteral("a:22"), {QStringLiteral("md5-a"), QStringLiteral("SHA256:a")});
    second.trust(QStringLiteral("b:22"), {QStringLiteral("md5-b"), QStringLiteral("SHA256:b")});
    first.toggleRemoteBookmark(QStringLiteral("7"), QStringLiteral("/srv"));
    second.toggleRemoteBookmark(QStringLiteral("7"), QStringLiteral("/tmp"));

    const QList<SftpTransferRecord> history = first.history();
    ASSERT_EQ(history.size(), 2);
    // The newest record comes first, whichever instance wrote it.
    EXPECT_EQ(history.at(0).name, QStringLiteral("from-second"));
    EXPECT_EQ(history.at(1).name, QStringLiteral("from-first"));
    EXPECT_EQ(second.trustedKey(QStringLiteral("a:22"))->sha256, QStringLiteral("SHA256:a"));
    EXPECT_EQ(first.trustedKey(QStringLiteral("b:22"))->md5, QStringLiteral("md5-b"));
    // Bookmarks keep the order in which they were added and belong to one id: "7" has both paths
    // while "8" stays empty.
    EXPECT_EQ(first.remoteBookmarks(QStringLiteral("7")), (QStringList{QStringLiteral("/srv"), QStringLiteral("/tmp")}));
    EXPECT_TRUE(first.remoteBookmarks(QStringLiteral("8")).isEmpty());
    // Toggling again removes.
    first.toggleRemoteBookmark(QStringLiteral("7"), QStringLiteral("/srv"));
    EXPECT_EQ(second.remoteBookmarks(QStringLiteral("7")), QStringList{QStringLiteral("/tmp")});
}

TEST(SftpPreferences, HistoryKeepsTheNewest200AndDropsUnreadableEntries)
{
    MemoryPreferenceStore store;
    SftpPreferences preferences(store);
    SftpTransferRecord record;
    record.completedAt = QDateTime::currentDateTime();
    // Records 0 to 204 go in and the cap is 200, so the five oldest, 0 to 4, fall off and the list
    // runs from 204 down to 5.
    for (int i = 0; i < 205; ++i) {
        record.name = QString::number(i);
        preferences.record(record);
    }
    QList<SftpTransferRecord> history = preferences.history();
    ASSERT_EQ(history.size(), 200);
    EXPECT_EQ(history.first().name, QStringLiteral("204"));
    EXPECT_EQ(history.last().name, QStringLiteral("5"));

    // The history is stored as a string list with one JSON text per record, newest first.
    QStringList texts = store.value(QStringLiteral("sftp.transferHistory"))->toStringList();
    texts.insert(1, QStringLiteral("not json"));
    // Valid JSON, but an array instead of an object, so it has to be dropped just like the text
    // that does not parse.
    texts.insert(2, QStringLiteral("[1,2]"));
    store.setValue(QStringLiteral("sftp.transferHistory"), texts);
    // The store now holds 202 texts, 200 of them readable. Cutting the list to 200 before parsing
    // would give 198 here.
    EXPECT_EQ(preferences.history().size(), 200);
}

TEST(SftpPreferences, FingerprintEntriesThatDoNotSplitInTwoAreIgnored)
{
    MemoryPreferenceStore store;
    // An entry is host:port, a bar and the fingerprint. "nobar" gives one part and "h:22|x|y"
    // gives three, so neither counts; "h:2222" appears twice and the later entry wins.
    store.setValue(QStringLiteral("sftp.knownHostFingerprints"),
        QStringList{QStringLiteral("nobar"), QStringLiteral("h:22|x|y"), QStringLiteral("h:2222|old"), QStringLiteral("h:2222|new")});
    SftpPreferences preferences(store);
    EXPECT_FALSE(preferences.trustedKey(QStringLiteral("nobar")).has_value());
    EXPECT_FALSE(preferences.trustedKey(QStringLiteral("h:22")).has_value());
    ASSERT_TRUE(preferences.trustedKey(QStringLiteral("h:2222")).has_value());
    EXPECT_EQ(preferences.trustedKey(QStringLiteral("h:2222"))->md5, QStringLiteral("new"));
    // Stored without its SHA-256 (an older entry): the caller asks again.
    EXPECT_TRUE(preferences.trustedKey(QStringLiteral("h:2222"))->sha256.isEmpty());
}

TEST(SftpTransferRecord, EncodesInKeyOrderAndParsesLeniently)
{
    SftpTransferRecord record;
    record.direction = QStringLiteral("download");
    record.name = QStringLiteral("a \"b\".txt");
    record.sourcePath = QStringLiteral("/r/a");
    record.destinationPath = QStringLiteral("/l/a");
    record.status = QStringLiteral("Failed");
    record.bytes = 42;
    // The 42 milliseconds must come out as .042, padded to three digits.
    record.completedAt = QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3, 42));
    // With no error set, the key is left out altogether. The whole text is compared, so the key
    // order matters too; a QJsonObject would sort the keys by name.
    const QString withoutError = record.encode();
    EXPECT_EQ(withoutError,
        QStringLiteral("{\"direction\":\"download\",\"name\":\"a \\\"b\\\".txt\",\"sourcePath\":\"/r/a\",\"destinationPath\":\"/l/a\","
                       "\"status\":\"Failed\",\"bytes\":42,\"completedAt\":\"2025-03-07T09:05:03.042\"}"));
    record.error = QStringLiteral("Permission denied.");
    const auto parsed = SftpTransferRecord::tryParse(record.encode());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->error, record.error);
    EXPECT_EQ(parsed->completedAt, record.completedAt);
    EXPECT_EQ(parsed->bytes, 42);

    // Wrong or absent fields do not reject the record: 4.5 is no whole number and gives 0 bytes, a
    // null name becomes empty, a null error stays unset, and the missing completedAt still yields
    // a valid time.
    const auto decimal = SftpTransferRecord::tryParse(QStringLiteral("{\"bytes\":4.5,\"name\":null,\"error\":null}"));
    ASSERT_TRUE(decimal.has_value());
    EXPECT_EQ(decimal->bytes, 0);
    EXPECT_TRUE(decimal->name.isEmpty());
    EXPECT_FALSE(decimal->error.has_value());
    EXPECT_TRUE(decimal->completedAt.isValid());
    // Only a JSON object can be a record; a bare string is refused.
    EXPECT_FALSE(SftpTransferRecord::tryParse(QStringLiteral("\"text\"")).has_value());
}
