#pragma once

#include <QWidget>

// The vault at the centre of the user's devices: a shield tile linked by curves to
// a laptop, a tablet, a desktop monitor and a phone. Colours come from the palette.
class VaultDiagram : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 210;

    explicit VaultDiagram(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {320, kHeight}; }
    QSize minimumSizeHint() const override { return {240, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
