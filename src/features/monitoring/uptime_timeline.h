#pragma once

#include "features/monitoring/uptime_slots.h"

#include <QWidget>
#include <functional>

class QChart;
class QChartView;
class QLabel;
class QScrollArea;

// The last 24 hours of one monitor as a bar of 2880 slots of 30 s, 2 px each, in a
// scroll area that opens at its right end: one area series per run of slots of equal
// status, over the faint no-data ground. The pointer over a slot names it below the bar.
class UptimeTimeline : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlotWidth = 2;

    explicit UptimeTimeline(QWidget *parent = nullptr);

    // The slots are worked out again; `now` is the clock's (tests give their own).
    void setData(const QList<MonitorHistoryPoint> &history, const std::optional<HostMonitor> &live, const QDateTime &now);
    const QList<UptimeSlot> &slotList() const { return _slots; }
    // The number of status runs drawn.
    int runCount() const;
    // Names the slot (none: the hint), as the pointer does.
    void hover(std::optional<int> slot);
    QString detailText() const;
    QScrollArea *scrollArea() const { return _scroll; }

    static QColor statusColor(const std::optional<QString> &status);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void draw();
    void setTexts();

    QList<UptimeSlot> _slots;
    std::optional<int> _hovered;
    QChart *_chart;
    QChartView *_view;
    QScrollArea *_scroll;
    QLabel *_title;
    QLabel *_detail;
    QList<QLabel *> _legend;
};
