/*
 * Pins down how monitor_values turns raw backend values into text and numbers: timestamps,
 * heartbeat ages, percentages, row titles, the history CSV and the id in a deletion message. The
 * tests call these functions directly, mostly with tables of inputs and expected results, and need
 * no server or window. What they do depend on is the current language and the machine's time zone,
 * so expected texts come from l10n() or are converted to local time in the test.
 */
#include "features/monitoring/monitor_values.h"
#include "l10n/localization_scope.h"
#include "shown_texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// One metric in the shape of a plain object; the tests use it both alone and as an element of a
// list.
QJsonObject usage(double percent)
{
    return {{"usage_percent", percent}};
}

} // namespace

TEST(MonitorValues, TimestampsWithoutAZoneAreUtc)
{
    const struct {
        const char *text;
        // An empty optional means that the text must be rejected, not read as some default time.
        std::optional<qint64> utcSeconds;
    } cases[] = {
        {"2024-05-01 10:00:00", 1714557600},
        {"2024-05-01T10:00:00", 1714557600},
        {"  2024-05-01T10:00:00Z ", 1714557600},
        {"2024-05-01T10:00:00z", 1714557600},
        {"2024-05-01T10:00:00+02:00", 1714550400},
        {"2024-05-01T10:00:00+0200", 1714550400},
        {"2024-05-01T10:00:00.250Z", 1714557600},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto time = monitor_values::parseTimestamp(QString::fromLatin1(c.text));
        // Whether a time was found is compared first and ends the test on a mismatch, so both
        // optionals hold a value where they are dereferenced below. The offset is subtracted:
        // 10:00 at +02:00 is 08:00 UTC, 7200 seconds less than 1714557600. The .250 case gives the
        // same second because toSecsSinceEpoch drops the fraction.
        ASSERT_EQ(time.has_value(), c.utcSeconds.has_value()) << c.text;
        if (time) {
            EXPECT_EQ(time->toSecsSinceEpoch(), *c.utcSeconds) << c.text;
        }
    }
    // Shown as the user's language writes it; a file keeps the same text in every language.
    const QDateTime morning(QDate(2024, 5, 1), QTime(9, 5, 7));
    EXPECT_EQ(monitor_values::formatDateTime(morning), "5/1/2024 09:05:07");
    {
        const LanguageSwitch german(QLocale(QLocale::German));
        EXPECT_EQ(monitor_values::formatDateTime(morning), "01.05.2024 09:05:07");
        // The local time goes out as UTC and must come back as local time, so the expected text
        // holds in whatever zone the test runs. Unlike the line above, it does not follow the
        // German date order.
        EXPECT_EQ(monitor_values::fileTimestamp(morning.toUTC().toString(Qt::ISODate)), "2024-05-01 09:05:07");
    }
    // A text that cannot be parsed is shown as it came rather than hidden.
    EXPECT_EQ(monitor_values::formatTimestamp("not a time"), "not a time");
    EXPECT_EQ(monitor_values::formatTimestamp("2024-05-01T10:00:00Z"),
              monitor_values::formatDateTime(QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc()).toLocalTime()));
}

TEST(MonitorValues, HeartbeatLabelsCountWholeUnits)
{
    // The current time is passed in, so the ages do not depend on when the test runs.
    const QDateTime now = QDateTime(QDate(2024, 5, 2), QTime(12, 0), QTimeZone::utc());
    // A negative argument gives a heartbeat after now: ago(-300) is 12:05 for a now of 12:00.
    const auto ago = [&](qint64 seconds) { return std::optional<QString>(now.addSecs(-seconds).toString(Qt::ISODate)); };
    const AppLocalizations &t = l10n();
    const struct {
        const char *name;
        std::optional<QString> heartbeat;
        QString label;
    } cases[] = {
        {"none", std::nullopt, t.heartbeatNever()},
        {"empty", QString(), t.heartbeatNever()},
        {"59 s", ago(59), t.lastSeenJustNow()},
        {"in the future", ago(-300), t.lastSeenJustNow()},
        {"61 s", ago(61), t.lastSeenMinutesAgo(1)},
        {"61 min", ago(61 * 60), t.lastSeenHoursAgo(1)},
        {"25 h", ago(25 * 3600), t.lastSeenDaysAgo(1)},
        {"unreadable", QStringLiteral("soon"), QStringLiteral("soon")},
    };
    // Ages are cut to the largest whole unit: 59 s is not yet a minute, 61 s is one minute, 3660 s
    // one hour and 90000 s one day. A heartbeat ahead of the clock counts as just now, and an
    // unreadable one is shown unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(monitor_values::heartbeatLabel(c.heartbeat, now), c.label) << c.name;
}

TEST(MonitorValues, PercentagesReadObjectsAndTheFirstOfAList)
{
    // Each metric has another shape: a list of one, an object whose number is a string, a list
    // where only the first element counts, and a bare text that yields no value.
    const QJsonObject metrics{{"cpu", QJsonArray{usage(104.4)}},
                              {"ram", QJsonObject{{"usage_percent", "37.5"}}},
                              {"disk", QJsonArray{usage(71.6), usage(10)}},
                              {"swap", "full"}};
    // Reading keeps a value above 100 as it is; limiting it is left to the label functions.
    EXPECT_EQ(monitor_values::metricPercent(metrics, "cpu"), 104.4);
    EXPECT_EQ(monitor_values::metricPercent(metrics, "ram"), 37.5);
    EXPECT_EQ(monitor_values::metricPercent(metrics, "disk"), 71.6);
    EXPECT_EQ(monitor_values::metricPercent(metrics, "swap"), std::nullopt);
    EXPECT_EQ(monitor_values::metricPercent({{"disk", QJsonArray{}}}, "disk"), std::nullopt);

    EXPECT_EQ(monitor_values::percentLabel(104.4), "100%") << "a gauge and a data row are limited";
    EXPECT_EQ(monitor_values::rowPercentLabel(104.4), "104%") << "the list row is not";
    EXPECT_EQ(monitor_values::percentLabel(-3), "0%");
    // Rounds to the nearest whole percent, with the half going up.
    EXPECT_EQ(monitor_values::percentLabel(41.5), "42%");
    EXPECT_EQ(monitor_values::percentLabel(std::nullopt), "-");
    EXPECT_EQ(monitor_values::rowPercentLabel(std::nullopt), "-");

    HostMonitor listed = HostMonitor::fromJson({{"id", 1}, {"host_id", 12}, {"last_metrics", metrics}});
    EXPECT_EQ(listed.metricPercent("cpu"), std::nullopt) << "the monitor's own reader takes no list";
    // Without host data the title falls back to the host id, 12, and not to the monitor's own id,
    // 1.
    EXPECT_EQ(monitor_values::rowTitle(listed), l10n().monitorHostWithId(12));
    listed.host = HostMonitorHost{12, QString(), QStringLiteral("db.example"), std::nullopt};
    EXPECT_EQ(monitor_values::rowTitle(listed), "db.example") << "an empty label gives the hostname";
    listed.host->label = QStringLiteral("Database");
    EXPECT_EQ(monitor_values::rowTitle(listed), "Database");
}

TEST(MonitorValues, TheHistoryCsvListsNewestFirstWithQuotedTexts)
{
    // The first point lacks everything optional: no status, no metrics and a time that cannot be
    // read. The second has a quote inside its status and a disk list, and must come out first.
    const QList<MonitorHistoryPoint> history{
        {1, std::nullopt, {}, QStringLiteral("not a time")},
        {2, QStringLiteral("stale \"late\""), {{"cpu", usage(104.4)}, {"ram", usage(5)}, {"disk", QJsonArray{usage(71.126)}}},
         QStringLiteral("2024-05-01T10:00:00Z")},
    };
    // File times are local, so the expected text is computed here instead of written out.
    const QString newest = monitor_values::fileTimestamp("2024-05-01T10:00:00Z");
    // Texts are quoted with inner quotes doubled, numbers are bare with two decimals and no upper
    // limit (71.126 becomes 71.13, 104.4 stays above 100). A missing status is written as online,
    // missing metrics leave empty fields, and an unreadable time is kept.
    EXPECT_EQ(monitor_values::historyCsv(history),
              "date_time,status,cpu_percent,ram_percent,disk_percent\r\n\"" + newest.toUtf8()
                  + "\",\"stale \"\"late\"\"\",104.40,5.00,71.13\r\n"
                    "\"not a time\",\"online\",,,\r\n");
    EXPECT_EQ(monitor_values::historyCsv({}), "date_time,status,cpu_percent,ram_percent,disk_percent\r\n");

    // The label is put in lower case and each run of other characters becomes one hyphen, so the
    // space and # in "Web Server #1" give a single one. Underscores and hyphens stay, and a letter
    // outside ASCII is replaced too.
    const struct {
        const char *label;
        const char *name;
    } names[] = {
        {"Web Server #1", "web-server-1-monitor-history.csv"},
        {"db_01-eu", "db_01-eu-monitor-history.csv"},
        {"Überwachung", "-berwachung-monitor-history.csv"},
        {"", "-monitor-history.csv"},
    };
    for (const auto &n : names)
        EXPECT_EQ(monitor_values::historyCsvFileName(QString::fromUtf8(n.label)), n.name) << n.label;
}

TEST(MonitorValues, AMonitorDeletedMessageRemovesOnlyWithItsHost)
{
    // Both key spellings are read, and a number may come as a string. A null under the first
    // spelling falls through to the second. The host only has to be present as a number, even 3.7;
    // without it, or with a text such as "none", the message yields no id.
    const QList<std::pair<QJsonObject, std::optional<qint64>>> cases{
        {{{"monitor_id", 5}, {"host_id", 2}}, 5},
        {{{"monitorId", "12"}, {"host_id", 3.7}}, 12},
        {{{"monitor_id", QJsonValue::Null}, {"monitorId", 6}, {"hostId", 1}}, 6},
        {{{"monitorId", "x"}, {"hostId", 3}}, std::nullopt},
        {{{"monitor_id", 5}}, std::nullopt},
        {{{"monitor_id", 5}, {"host_id", "none"}}, std::nullopt},
    };
    for (const auto &[message, id] : cases)
        EXPECT_EQ(monitor_values::deletedMonitorId(message), id) << QJsonDocument(message).toJson().toStdString();
}
