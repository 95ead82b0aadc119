#include "inventory/database_profile.h"
#include "inventory/host_monitor.h"
#include "inventory/snippet.h"

#include <QJsonArray>
#include <gtest/gtest.h>

TEST(SnippetOs, NormalisesMatchesAndSorts)
{
    EXPECT_EQ(snippet_os::normalize(" Ubuntu"), "linux");
    EXPECT_EQ(snippet_os::normalize("Windows_Server"), "windows");
    EXPECT_EQ(snippet_os::normalize("OSX"), "macos");
    for (const auto &other : {std::optional<QString>("freebsd"), std::optional<QString>("any"),
                              std::optional<QString>(""), std::optional<QString>()})
        EXPECT_EQ(snippet_os::normalize(other), "all");
    EXPECT_EQ(Snippet::fromJson({{"id", 1}, {"os", 5}}).os, "all");
    EXPECT_FALSE(Snippet::fromJson({{"id", 1}, {"confirm_before_run", "true"}}).confirmBeforeRun);

    EXPECT_TRUE(snippet_os::matchesHost("all", std::nullopt));
    EXPECT_FALSE(snippet_os::matchesHost("linux", std::nullopt));
    EXPECT_TRUE(snippet_os::matchesHost("darwin", "macOS"));
    EXPECT_FALSE(snippet_os::matchesHost("windows", "linux"));

    const auto snippet = [](qint64 id, const QString &name, const QString &os) {
        return Snippet::fromJson({{"id", id}, {"name", name}, {"os", os}});
    };
    QList<Snippet> list{snippet(1, "Beta", "linux"), snippet(2, "zeta", "macos"), snippet(3, "alpha", "linux")};
    std::sort(list.begin(), list.end(), snippetLess);
    EXPECT_EQ(list[0].id, 2);
    EXPECT_EQ(list[1].id, 3) << "names compare without case";
}

TEST(HostMonitor, ReadsLenientlyAndFindsByEndpoint)
{
    const HostMonitor monitor = HostMonitor::fromJson(
        {{"id", "5"}, {"host_id", 9.7}, {"last_metrics", QJsonArray{}}, {"host", QJsonObject{{"hostname", "Web"}}}});
    EXPECT_EQ(monitor.id, 5);
    EXPECT_EQ(monitor.hostId, 9);
    EXPECT_EQ(monitor.status, "starting");
    EXPECT_EQ(monitor.lastMetrics, std::nullopt);
    ASSERT_TRUE(monitor.host);
    EXPECT_EQ(monitor.host->id, 9) << "a summary without id takes the monitor's host id";
    EXPECT_EQ(HostMonitor::fromJson({{"id", 1}, {"host", "text"}}).host, std::nullopt);
}

TEST(DatabaseProfile, VaultFormRoundTripsAndListsAreBounded)
{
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
    history.append(QJsonObject{{"sql", "   "}});
    for (int i = 0; i < 150; ++i)
        history.append(QJsonObject{{"id", QString::number(i)}, {"sql", "select 1"}, {"row_count", -5}});
    const auto read = database_lists::readHistory(history);
    ASSERT_EQ(read.size(), 100);
    EXPECT_EQ(read.first().id, "0") << "blank SQL is dropped before counting";
    EXPECT_EQ(read.first().rowCount, 0);
    EXPECT_EQ(read.first().tabTitle, "Query");
    EXPECT_EQ(DatabaseQueryHistoryRecord::fromJson({{"row_count", 3000000000.0}}).rowCount, 2147483647);

    const auto schedule = DatabaseExportSchedule::fromJson({{"interval", "monthly"}, {"file_prefix", ""}});
    EXPECT_TRUE(schedule.enabled);
    EXPECT_EQ(schedule.interval, DatabaseExportInterval::hourly);
    EXPECT_EQ(schedule.filePrefix, "");
    EXPECT_EQ(DatabaseProfile::fromPublicJson({{"engine", "sqlite"}}).toPublicJson().value("port"), QJsonValue());
}
