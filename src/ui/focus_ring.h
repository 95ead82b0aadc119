#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// An application event filter that rings the button holding the keyboard focus when its
// own look shows none: tool buttons, and push buttons whose own style sheet replaces the
// theme's focus border. Only focus that came from the keyboard (Tab, a shortcut, a window
// or dialog handing it on) is ringed, never a click.
class FocusRing : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> _ring;
};
