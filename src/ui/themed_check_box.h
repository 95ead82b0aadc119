#pragma once

#include <QCheckBox>

// A check box drawn in the theme's colours (a rounded box, indigo with a white tick
// when checked), readable on dark cards where the platform style's box is not.
class ThemedCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit ThemedCheckBox(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};
