#pragma once

#include <QStackedWidget>

// A stack whose size follows the page on show, so a short page does not keep the
// height of the tallest.
class FittingStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit FittingStack(QWidget *parent = nullptr) : QStackedWidget(parent)
    {
        connect(this, &QStackedWidget::currentChanged, this, &QWidget::updateGeometry);
    }

    QSize sizeHint() const override
    {
        return currentWidget() ? currentWidget()->sizeHint() : QStackedWidget::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        return currentWidget() ? currentWidget()->minimumSizeHint() : QStackedWidget::minimumSizeHint();
    }
};
