#pragma once

#include <QLabel>

// A plain-text label that keeps its whole text and shows as much of it as its width holds,
// cut with "…"; its size hint asks for the whole text.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString _full;
};
