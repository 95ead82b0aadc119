#pragma once

#include <QSizeF>
#include <QWidget>
#include <optional>

// A handle dragged along one axis (a divider, a sheet's grip): a rounded bar centred in
// it. While the left button is held it reports how far the pointer moved along the axis
// since its last report.
class DragGrip : public QWidget {
    Q_OBJECT
public:
    DragGrip(Qt::Orientation axis, QSizeF bar, QWidget *parent = nullptr);

signals:
    void pressed();
    void moved(double delta);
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
    std::optional<double> _from;
};
