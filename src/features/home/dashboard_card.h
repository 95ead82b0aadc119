#pragma once

#include "ui/line_icons.h"

#include <QFrame>

class LineClampedLabel;

// One figure of the dashboard: title and icon at the top, the value in large type and a line
// under it, each on one line cut with an ellipsis; a grey placeholder stands for the value
// while it loads. A click, Enter or Space on it activates it.
class DashboardCard : public QFrame {
    Q_OBJECT
public:
    DashboardCard(const QString &name, LineIcon icon, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &value, const QString &subtitle);
    void setLoading(bool loading);

    LineClampedLabel *title() const { return _title; }
    LineClampedLabel *value() const { return _value; }
    LineClampedLabel *subtitle() const { return _subtitle; }
    QWidget *placeholder() const { return _placeholder; }

signals:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The card takes the focus from Tab only, and then shows it with a ring.
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    LineClampedLabel *_title;
    LineClampedLabel *_value;
    QWidget *_placeholder;
    LineClampedLabel *_subtitle;
};
