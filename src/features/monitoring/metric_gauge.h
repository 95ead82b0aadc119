#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class QLabel;
class QPieSlice;

// A ring that fills clockwise from the top with the share of a percentage (limited to
// 0..100) in its colour, the value in its centre and the label below; a change runs
// 150 ms, linearly.
class MetricGauge : public QWidget {
    Q_OBJECT
public:
    MetricGauge(QString label, QColor color, QWidget *parent = nullptr);

    void setValue(std::optional<double> percent);
    void setLabel(const QString &label);
    QString valueText() const;

private:
    QPieSlice *_filled;
    QPieSlice *_rest;
    QLabel *_value;
    QLabel *_label;
};
