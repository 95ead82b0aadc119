#pragma once

#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>

// A handle dragged along one axis (a divider, a sheet's grip): a rounded bar centred in
// it. While the left button is held it reports the pointer's travel along the axis since
// the press, beside what it resizes as shown at the press: counting the whole drag from
// there, a size held at a bound meets the pointer again on the way back, and a stored size
// past a bound moves with the first pixels.
class DragGrip : public QWidget {
    Q_OBJECT
public:
    DragGrip(Qt::Orientation axis, QSizeF bar, QWidget *parent = nullptr);

    // Reads what the grip resizes as shown (a width, a height, a share), at each press.
    void measureWith(std::function<double()> shown) { _shown = std::move(shown); }

signals:
    void pressed();
    void moved(double atPress, double travel);
    void released();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double along(const QMouseEvent *event) const;

    Qt::Orientation _axis;
    QSizeF _bar;
    std::function<double()> _shown;
    std::optional<double> _from;
    double _atPress = 0;
};
