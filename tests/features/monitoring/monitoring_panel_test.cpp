/*
 * Runs the monitoring panel and its dialogs as real widgets on a full app container, with a local
 * HTTP responder as the cloud and stores kept in memory. Tests push status messages into the
 * notifier and then read the row model, the gauges, the timeline and the toasts, so the path from
 * message to shown text is covered. A history is fetched over HTTP when a row is opened, which is
 * why those tests set the reply first and wait for the dialog or the toast.
 */
#include "app/app_container.h"
#include "features/monitoring/history_data_dialog.h"
#include "features/monitoring/metric_gauge.h"
#include "features/monitoring/monitor_history_dialog.h"
#include "features/monitoring/monitor_values.h"
#include "features/monitoring/monitoring_feature.h"
#include "features/monitoring/monitoring_panel.h"
#include "features/monitoring/uptime_timeline.h"
#include "http_responder.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "session/auth_notifier.h"
#include "shown_texts.h"
#include "settings/settings_notifier.h"
#include "test_loop.h"
#include "ui/app_toast.h"
#include "ui/record_list_view.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The texts of the toasts now open, taken from their non-empty labels. Tests poll it, since a
// toast may appear only after a request has ended.
QStringList shownToasts()
{
    QStringList texts;
    for (QWidget *toast : AppToast::entries())
        for (const QLabel *label : toast->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
    return texts;
}

// A monitor as the backend sends it. The host id is ten times the monitor id, so the two cannot be
// confused; the heartbeat is the current time, and only the CPU figure varies between tests. The
// disk metric is a list, which the gauges must cope with.
QJsonObject monitorJson(qint64 id, const QString &status, double cpu)
{
    return {{"id", id},
            {"host_id", id * 10},
            {"status", status},
            {"started_by_user_id", 7},
            {"last_heartbeat_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
            {"last_metrics", QJsonObject{{"cpu", QJsonObject{{"usage_percent", cpu}}},
                                         {"ram", QJsonObject{{"usage_percent", 40}}},
                                         {"disk", QJsonArray{QJsonObject{{"usage_percent", 71}}}}}},
            {"host", QJsonObject{{"label", QStringLiteral("web-%1").arg(id)}, {"hostname", "h"}}}};
}

// The monitoring panel on an app container whose cloud answers from `bodies`.
class MonitoringPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bodies.insert("/auth/me", R"({"id": 7, "email": "ana@example.com", "vault_setup": true})");
        bodies.insert("/monitor/capability", R"({"monitoring_enabled": true})");
        bodies.insert("/monitor/hosts", "[]");
        // Looks the path up on each request, so a test can add a body later. The query and the
        // first four characters of the target are cut off, which leaves the keys used above. A
        // path without a body gives a 503, and the tests use that as the failing backend.
        cloud.handler = [this](const HttpResponder::Request &request) {
            const QString path = QString::fromUtf8(request.target).section('?', 0, 0).mid(4);
            if (!bodies.contains(path))
                return HttpResponder::Answer{503, R"({"message":"History is down."})"};
            return HttpResponder::Answer{200, bodies.value(path)};
        };
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.baseUrl();
        // Both stores live in memory, so a test neither reads nor changes the settings and secrets
        // of the user who runs it.
        dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
        dependencies.secureStore = std::make_unique<MemorySecureStore>();
        container = std::make_unique<AppContainer>(std::move(dependencies));
        // The token goes in before checkAuth, so that the check finds a session and loads the user
        // from /auth/me.
        runTask(container->storageServiceProvider().setToken("tok"));
        runTask(container->authProvider().checkAuth());
        monitoring = &container->features().object<Monitoring>().monitors();
        panel = new MonitoringPanel({*monitoring, container->authProvider(), container->settingsProvider()}, &window);
        window.resize(900, 600);
        panel->resize(window.size());
        window.show();
        // The first load answers with an empty list. If it were still running, it could end later
        // and replace the monitors that a test adds.
        ASSERT_TRUE(waitUntil([&] { return !monitoring->state().loading; }));
    }
    void TearDown() override
    {
        // The list of toasts is static and shared by the whole process, so a toast left open would
        // be found by the next test.
        for (QWidget *toast : AppToast::entries())
            delete toast;
    }

    // The model behind the panel's list, in which row 0 is the top row.
    RecordListModel &rows() { return panel->view()->records(); }

    HttpResponder cloud;
    QMap<QString, QByteArray> bodies;
    std::unique_ptr<AppContainer> container;
    // Borrowed from the container, which owns it.
    MonitoringNotifier *monitoring = nullptr;
    // Owns the panel as its child. It is declared after the container and so destroyed before it,
    // which means the panel goes while the notifier it was given still exists.
    QWidget window;
    MonitoringPanel *panel = nullptr;
};

} // namespace

TEST_F(MonitoringPanelTest, AStatusMessageChangesOneRow)
{
    // Each new monitor goes on top, so the rows are 3, 2, 1 and monitor 2 sits in the middle row,
    // index 1.
    for (qint64 id : {1, 2, 3})
        monitoring->applyMonitorStatus({{"monitor", monitorJson(id, "online", 10)}});
    processEvents();
    ASSERT_EQ(rows().rowCount(), 3);
    EXPECT_EQ(rows().entry(0).title, "web-3") << "new monitors go to the front";
    EXPECT_EQ(rows().entry(2).badges.first().text, "CPU 10%");

    // Connected only after the first rows are in place, so only the effect of the next message is
    // recorded.
    QList<std::pair<int, int>> changed;
    int inserted = 0;
    QObject::connect(&rows(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &to) { changed.append({from.row(), to.row()}); });
    QObject::connect(&rows(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    // A reset counts like an insertion: both would mean that more than the one row was rebuilt.
    QObject::connect(&rows(), &QAbstractItemModel::modelReset, [&] { ++inserted; });
    monitoring->applyMonitorStatus({{"monitor", monitorJson(2, "stale", 104.4)}});
    processEvents();
    // One signal for one row, with the first and last changed row both 1.
    EXPECT_EQ(changed, (QList<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(rows().entry(1).badges.first().text, "CPU 104%") << "the row's value is not limited";
    EXPECT_TRUE(rows().entry(1).subtitle.startsWith(l10n().stale()));
    EXPECT_EQ(rows().entry(1).dot, QColor("#F59E0B"));

    monitoring->applyMonitorStatus({{"monitor", monitorJson(2, "Online", 1)}});
    processEvents();
    EXPECT_NE(rows().entry(1).dot, QColor("#22C55E")) << "the dot compares the status exactly";
}

// Rows a message did not change are made again when their texts change: another language.
TEST_F(MonitoringPanelTest, ALanguageSwitchRemakesEveryRow)
{
    for (qint64 id : {1, 2, 3})
        monitoring->applyMonitorStatus({{"monitor", monitorJson(id, "online", 10)}});
    // Monitor 2 is already known, so it keeps row 1 and only its status differs from its
    // neighbours.
    monitoring->applyMonitorStatus({{"monitor", monitorJson(2, "stale", 20)}});
    processEvents();
    // No monitor changes here, only the language, so a panel that compared monitors alone would
    // keep the old texts.
    container->settingsProvider().updateLanguageLocal(QStringLiteral("german"));
    processEvents();
    // The expected texts are read after the switch, so they are the German ones.
    for (int row = 0; row < rows().rowCount(); ++row)
        EXPECT_EQ(rows().entry(row).status, row == 1 ? l10n().stale() : l10n().online()) << row;
    EXPECT_EQ(l10n().localeName, "de");
    // Puts back the language, because l10n() is reached from everywhere and other tests expect
    // English texts.
    container->settingsProvider().updateLanguageLocal(QStringLiteral("english"));
}

TEST_F(MonitoringPanelTest, TheHistoryOpensFromTheKeyboardAndItsGaugesFollowTheLiveMonitor)
{
    monitoring->applyMonitorStatus({{"monitor", monitorJson(4, "online", 12)}});
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // The history says 30% CPU while the live monitor says 12%, so the gauge shows which of the
    // two it took. The point is stamped with the current time and falls at the end of the
    // timeline.
    bodies.insert("/monitor/hosts/4/history",
                  QJsonDocument(QJsonArray{QJsonObject{{"id", 1}, {"status", "online"}, {"received_at", now},
                                                       {"metrics", QJsonObject{{"cpu", QJsonObject{{"usage_percent", 30}}}}}}})
                      .toJson());
    processEvents();
    panel->view()->setFocus();
    panel->view()->setCurrentIndex(panel->view()->model()->index(0, 0));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key event goes straight to the view, so the test does not depend on the window being
    // active on the desktop.
    QApplication::sendEvent(panel->view(), &enter);
    MonitorHistoryDialog *dialog = nullptr;
    // The dialog appears only when the history reply has arrived. The pointer is assigned within
    // the condition and is valid once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (dialog = panel->findChild<MonitorHistoryDialog *>()) != nullptr; }));
    EXPECT_EQ(dialog->windowTitle(), l10n().hostHistoryTitle("web-4"));
    EXPECT_EQ(dialog->gauge("cpu")->valueText(), "12%") << "the live monitor's metrics replace the history's";
    EXPECT_EQ(dialog->gauge("disk")->valueText(), "71%") << "the first disk of the list";

    // No events are processed before the next check: the open dialog follows the notifier
    // directly.
    monitoring->applyMonitorStatus({{"monitor", monitorJson(4, "online", 104.4)}});
    EXPECT_EQ(dialog->gauge("cpu")->valueText(), "100%") << "the gauge is limited";
    UptimeTimeline *timeline = dialog->timeline();
    EXPECT_EQ(timeline->detailText(), l10n().timelineHint());
    EXPECT_EQ(timeline->slotList().last().status, "online");
    // The long stretch without data before the newest slots does not count as a run.
    EXPECT_EQ(timeline->runCount(), 1);
    // The newest slot shows the live figure, 104.4 limited to 100%, and not the 30% of the history
    // point. The oldest slot has neither status nor figures, so its text uses the no-data wording
    // and a dash.
    timeline->hover(uptime_slots::kSlotCount - 1);
    EXPECT_TRUE(timeline->detailText().contains("online  CPU 100%")) << timeline->detailText().toStdString();
    timeline->hover(0);
    EXPECT_TRUE(timeline->detailText().contains(l10n().timelineNoData() + "  CPU -"));

    monitoring->removeMonitor(4);
    EXPECT_EQ(dialog->gauge("cpu")->valueText(), "100%") << "a monitor that left keeps its last figures";
    dialog->close();
}

TEST_F(MonitoringPanelTest, AFailedHistoryRequestAndAFailedSaveAreShown)
{
    monitoring->applyMonitorStatus({{"monitor", monitorJson(5, "online", 12)}});
    processEvents();
    // Sends the row's action as the view would; the text after the colon is the monitor's id. No
    // history body exists for monitor 5, so the request gets the 503 and no dialog may open.
    emit panel->view()->actionTriggered(QStringLiteral("monitor:5"));
    EXPECT_TRUE(waitUntil([] { return shownToasts().contains("History is down."); }));
    EXPECT_EQ(panel->findChild<MonitorHistoryDialog *>(), nullptr);

    const QList<MonitorHistoryPoint> history{{1, std::nullopt, {}, QStringLiteral("2024-05-01T10:00:00Z")}};
    HistoryDataDialog data({*monitoring, container->authProvider(), container->settingsProvider()}, "Web Server #1",
                           history, &window);
    QString suggested;
    QTemporaryDir folder;
    // Stands in for the file dialog and records the name it is offered. The folder in the returned
    // path does not exist, so the file cannot be written.
    data.setSavePathChooser([&](QWidget *, const QString &name) {
        suggested = name;
        return folder.filePath("missing/folder/history.csv");
    });
    data.downloadCsv();
    EXPECT_EQ(suggested, "web-server-1-monitor-history.csv");
    // The message must name the path that failed; its other words are left open here.
    EXPECT_TRUE(waitUntil([] {
        for (const QString &text : shownToasts())
            if (text.contains("missing/folder/history.csv"))
                return true;
        return false;
    })) << "a file that was not written does not look saved";

    data.setSavePathChooser([&](QWidget *, const QString &) { return folder.filePath("history.csv"); });
    data.downloadCsv();
    QFile written(folder.filePath("history.csv"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file is read without text translation, so the bytes, line ends included, must equal what
    // historyCsv returns.
    EXPECT_EQ(written.readAll(), monitor_values::historyCsv(history));
    EXPECT_TRUE(waitUntil([] { return shownToasts().contains(l10n().historyCsvDownloaded()); }));

    {
        // Each point's state reads in the user's language, as the monitor's row does.
        const LanguageSwitch german(QLocale(QLocale::German));
        // The rows run in reverse of the list given: the second point is shown first although its
        // time is 30 s earlier. A point without a status reads as online.
        const QList<MonitorHistoryPoint> states{{1, std::nullopt, {}, QStringLiteral("2024-05-01T10:00:00Z")},
            {2, QStringLiteral("stale"), {}, QStringLiteral("2024-05-01T09:59:30Z")}};
        HistoryDataDialog shown({*monitoring, container->authProvider(), container->settingsProvider()}, "db", states, &window);
        QStringList subtitles;
        for (const RecordEntry &entry : shown.list()->records().entries())
            subtitles.append(entry.subtitle);
        EXPECT_EQ(subtitles, QStringList({QStringLiteral("Veraltet"), QStringLiteral("Online")}));
    }

    // With no points there is nothing to save, so the button is off and a label takes the place of
    // the rows.
    HistoryDataDialog empty({*monitoring, container->authProvider(), container->settingsProvider()}, "db", {}, &window);
    EXPECT_FALSE(empty.downloadButton()->isEnabled());
    EXPECT_EQ(empty.findChild<QLabel *>("noHistory")->text(), l10n().noHistoryYet());
}
