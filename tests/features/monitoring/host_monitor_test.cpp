#include "features/monitoring/host_monitor.h"
#include "features/monitoring/monitoring_notifier.h"
#include "inventory/host.h"

#include <QJsonArray>
#include <gtest/gtest.h>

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

TEST(HostMonitor, FindsTheMonitorOfAHostByIdThenByAddress)
{
    MonitoringState state;
    state.monitors = {
        HostMonitor::fromJson({{"id", 1}, {"host_id", 5}, {"host", QJsonObject{{"hostname", " Web.Example "}, {"network", "private"}}}}),
        HostMonitor::fromJson({{"id", 2}, {"host_id", 6}, {"host", QJsonObject{{"hostname", "db.example"}}}}),
        HostMonitor::fromJson({{"id", 3}, {"host_id", 7}, {"host", QJsonObject{{"hostname", ""}}}}),
    };
    const auto host = [](qint64 id, const char *hostname, std::optional<QString> network) {
        Host h;
        h.id = id;
        h.hostname = QString::fromLatin1(hostname);
        h.network = std::move(network);
        return h;
    };
    const struct {
        const char *name;
        Host host;
        std::optional<qint64> monitor;
    } cases[] = {
        {"the id wins", host(6, "web.example", std::nullopt), 2},
        {"address in any case and spacing", host(40, "web.EXAMPLE  ", std::nullopt), 1},
        {"the same network", host(40, "web.example", QStringLiteral("private")), 1},
        {"another network", host(40, "web.example", QStringLiteral("public")), std::nullopt},
        {"no network on the summary", host(40, "db.example", QStringLiteral("public")), 2},
        {"a blank hostname", host(40, "   ", std::nullopt), std::nullopt},
        {"nobody's", host(40, "other.example", std::nullopt), std::nullopt},
    };
    for (const auto &c : cases) {
        const auto found = state.monitorForHostEndpoint(c.host);
        EXPECT_EQ(found ? std::optional<qint64>(found->id) : std::nullopt, c.monitor) << c.name;
    }
}
