/*
 * Draws one percentage as a ring with its text in the middle. The constructor builds a pie of two
 * slices, the coloured share and the track behind it, and keeps pointers to them and to both
 * labels. Later calls change only those slices and texts, and the chart animates the step.
 */
#include "features/monitoring/metric_gauge.h"

#include "features/monitoring/monitor_values.h"

#include <QChart>
#include <QChartView>
#include <QEasingCurve>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPieSeries>
#include <QVBoxLayout>

MetricGauge::MetricGauge(QString label, QColor color, QWidget *parent) : QWidget(parent)
{
    auto *series = new QPieSeries;
    // Both sizes are fractions of the plot area, so the ring's band is (0.95 - 0.72) / 2 = 0.115
    // of it wide.
    series->setHoleSize(0.72);
    series->setPieSize(0.95);
    // Qt's pie angles start at the top and run clockwise.
    series->setPieStartAngle(0);
    series->setPieEndAngle(360);
    _filled = series->append(QString(), 0);
    _rest = series->append(QString(), 100);
    _filled->setColor(color);
    _filled->setBorderColor(color);
    const QColor track = palette().color(QPalette::Mid);
    _rest->setColor(track);
    _rest->setBorderColor(track);

    // The chart takes over the series and the view takes over the chart, so the kept slice
    // pointers live as long as the view.
    auto *chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins({0, 0, 0, 0});
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::SeriesAnimations);
    chart->setAnimationDuration(150);
    chart->setAnimationEasingCurve(QEasingCurve::Linear);
    auto *view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedSize(120, 120);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    view->setFocusPolicy(Qt::NoFocus);

    _value = new QLabel(QStringLiteral("-"));
    _value->setTextFormat(Qt::PlainText);
    _value->setAlignment(Qt::AlignCenter);
    QFont big = _value->font();
    big.setPixelSize(20);
    big.setWeight(QFont::DemiBold);
    _value->setFont(big);
    _value->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *ring = new QGridLayout;
    // Both share one grid cell, which lays the text over the ring's hole.
    ring->addWidget(view, 0, 0, Qt::AlignCenter);
    ring->addWidget(_value, 0, 0, Qt::AlignCenter);

    _label = new QLabel(std::move(label));
    _label->setTextFormat(Qt::PlainText);
    _label->setAlignment(Qt::AlignCenter);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(ring);
    column->addWidget(_label);
}

void MetricGauge::setValue(std::optional<double> percent)
{
    // No value draws an empty ring (0 and 100) and 130 a full one (100 and 0). The slices must add
    // up to 100 for the share to read as a percentage; the text gets the percent as it came.
    const double share = percent ? std::clamp(*percent, 0.0, 100.0) : 0.0;
    _filled->setValue(share);
    _rest->setValue(100.0 - share);
    _value->setText(monitor_values::percentLabel(percent));
}

void MetricGauge::setLabel(const QString &label)
{
    _label->setText(label);
}

QString MetricGauge::valueText() const
{
    return _value->text();
}
