#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// A small turning arc that stands in for a button's label while its action runs.
// Turns only while visible.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int size, QWidget *parent = nullptr);
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *_timer;
    QColor _color = Qt::white;
    int _angle = 0;
};
