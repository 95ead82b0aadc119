/*
 * Lays a translucent widget over the dialog's parent window. It follows the window's size through
 * an event filter and is deleted once the dialog finishes or is destroyed.
 */
#include "features/assistant/dialog_backdrop.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>

namespace {

class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("dialogBackdrop"));
        setGeometry(window->rect());
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // Never consumes an event, so the window still handles its own resize.
        return false;
    }
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 140)); }
};

} // namespace

void dimBehind(QDialog *dialog)
{
    if (!dialog->parentWidget())
        return;
    auto *backdrop = new Backdrop(dialog->parentWidget()->window());
    // Both signals are needed: a finished dialog may live on, and one deleted while open may never
    // finish.
    QObject::connect(dialog, &QDialog::finished, backdrop, &QObject::deleteLater);
    QObject::connect(dialog, &QObject::destroyed, backdrop, &QObject::deleteLater);
    backdrop->raise();
    backdrop->show();
}
