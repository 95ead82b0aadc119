#pragma once

#include <QString>
#include <QWidget>

// One circle per colour of the palette; the chosen one has a white ring. A click
// chooses; with the focus the arrows move the choice. Colours outside the palette stay
// chosen but show no ring.
class ColorPaletteRow : public QWidget {
    Q_OBJECT
public:
    explicit ColorPaletteRow(const QString &chosen, QWidget *parent = nullptr);

    QString chosen() const { return _chosen; }
    void choose(const QString &color);
    // The circle of one palette colour (for tests and clicks).
    QRect circleRect(int index) const;

    QSize sizeHint() const override;

signals:
    void chosenChanged(const QString &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString _chosen;
};
