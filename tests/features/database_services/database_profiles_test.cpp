/*
 * Drives the profile notifier against a store that answers later, and checks how profiles, query
 * history, export schedules and groups are read from JSON. The store's call log shows whether one
 * step ends before the next begins. The notifier needs reset with an account before upsert; the
 * readers need no setup and mostly replace unusable values with defaults, while a group with a
 * wrong field is refused.
 */
#include "core/errors.h"
#include "later_profile_store.h"
#include "malformed_record.h"
#include "test_loop.h"

#include <QJsonArray>
#include <gtest/gtest.h>

TEST(DatabaseProfiles, StepsRunOneAtATimeInCallOrder)
{
    LaterProfileStore store;
    DatabaseProfilesNotifier profiles(store);
    DatabaseProfile first;
    first.id = "local-1";
    first.name = "one";
    // The refused upsert leaves no entry in store.calls; the full comparison of the log below
    // would show one.
    EXPECT_THROW(runTask(profiles.upsert(first)), StateError) << "no account";

    profiles.reset(QStringLiteral("user-7"));
    DatabaseProfile second = first;
    second.id = "local-2";
    second.name = "two";
    // Both tasks are started before either is awaited. Without a queue in the notifier the log
    // would read "create one", "create two" before the first "created one".
    auto a = profiles.upsert(first);
    auto b = profiles.upsert(second);
    runTask(std::move(a));
    runTask(std::move(b));
    EXPECT_EQ(store.calls, QStringList({"create one", "created one", "create two", "created two"}));
    ASSERT_EQ(profiles.state().profiles.size(), 2);
    EXPECT_EQ(profiles.state().profiles[0].id, "cloud-one") << "the cloud's id replaces the local one";

    DatabaseProfile shared;
    shared.id = "s";
    shared.isShared = true;
    shared.accessId = 5;
    runTask(profiles.upsert(shared));
    EXPECT_FALSE(store.calls.contains("create ")) << "a shared profile is never sent";
    // Access 6 matches no profile and gives false; access 5 removes the shared one and leaves the
    // two created above.
    EXPECT_FALSE(runTask(profiles.removeSharedAccess(6)));
    EXPECT_TRUE(runTask(profiles.removeSharedAccess(5)));
    EXPECT_EQ(profiles.state().profiles.size(), 2);
}

TEST(DatabaseProfile, VaultFormRoundTripsAndListsAreBounded)
{
    // No port is given, so PostgreSQL's 5432 is filled in, and the spaces around the host are
    // dropped.
    DatabaseProfile profile = DatabaseProfile::fromPublicJson({{"id", "p1"}, {"engine", "postgresql"}, {"host", " db "},
                                                               {"username", ""}, {"group_id", 3}});
    EXPECT_EQ(profile.port, 5432);
    EXPECT_EQ(profile.addressLabel(), "db:5432");
    profile.password = "secret";
    DatabaseSshTunnel tunnel;
    tunnel.enabled = true;
    tunnel.host = "bastion";
    tunnel.password = "tp";
    profile.sshTunnel = tunnel;
    profile.createdAt = QDateTime::fromString("2025-01-02T03:04:05.006Z", Qt::ISODateWithMs);
    profile.lastOpenedAt = profile.createdAt;
    EXPECT_EQ(DatabaseProfile::fromVaultJson(profile.toVaultJson()), profile);
    EXPECT_FALSE(profile.toPublicJson().contains("password"));

    QJsonArray history;
    // Of 151 entries the blank one goes first, then the limit of 100 applies. Limiting first would
    // leave 99.
    history.append(QJsonObject{{"sql", "   "}});
    for (int i = 0; i < 150; ++i)
        history.append(QJsonObject{{"id", QString::number(i)}, {"sql", "select 1"}, {"row_count", -5}});
    const auto read = database_lists::readHistory(history);
    ASSERT_EQ(read.size(), 100);
    EXPECT_EQ(read.first().id, "0") << "blank SQL is dropped before counting";
    EXPECT_EQ(read.first().rowCount, 0);
    EXPECT_EQ(read.first().tabTitle, "Query");
    // Row counts are clamped to the int range: -5 became 0 above, and 3000000000 becomes the
    // largest 32-bit value.
    EXPECT_EQ(DatabaseQueryHistoryRecord::fromJson({{"row_count", 3000000000.0}}).rowCount, 2147483647);

    // An unknown interval falls back to hourly and a missing enabled flag to true, but an empty
    // prefix is kept as given.
    const auto schedule = DatabaseExportSchedule::fromJson({{"interval", "monthly"}, {"file_prefix", ""}});
    EXPECT_TRUE(schedule.enabled);
    EXPECT_EQ(schedule.interval, DatabaseExportInterval::hourly);
    EXPECT_EQ(schedule.filePrefix, "");
    // A default QJsonValue is null, whereas a missing key reads as undefined, so the port must be
    // written as an explicit null.
    EXPECT_EQ(DatabaseProfile::fromPublicJson({{"engine", "sqlite"}}).toPublicJson().value("port"), QJsonValue());
}

TEST(DatabaseRecords, TheProfileReaderNeverRefusesAndAGroupNamesItsWrongField)
{
    // The profile reader defaults what it cannot read.
    const DatabaseProfile profile = DatabaseProfile::fromPublicJson(
        {{"engine", "sqlServer"}, {"port", "abc"}, {"parameters", QJsonArray{}}, {"is_shared", "true"}});
    EXPECT_EQ(profile.engine, DatabaseEngine::mysql) << "only the wire name sql_server counts";
    // An unreadable port gives 0, unlike a missing one, which gets the engine's default.
    EXPECT_EQ(profile.port, 0);
    EXPECT_TRUE(profile.parameters.isEmpty());
    EXPECT_FALSE(profile.isShared);

    const RecordReader databaseGroup = [](const QJsonObject &json) { DatabaseGroup::fromJson(json); };
    expectRefused(databaseGroup, {"database group name as bool", {{"id", 7}, {"name", true}}, "Invalid name."});
}
