#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QDialog;

// The widget that had the keys when a dialog opened, to hand them back once it has closed.
// A view that rebuilt itself meanwhile (a list that replaced its empty state, a header made
// anew) no longer holds that widget: the keys go to what stands in its place instead of
// wherever the window's focus chain starts.
class FocusOpener {
public:
    // The application's focus widget now.
    FocusOpener();

    // Gives the keys back, unless another window took over meanwhile.
    void returnFocus(const QDialog *dialog) const;

private:
    QWidget *standIn() const;

    QPointer<QWidget> _opener;
    QString _name;
    QList<QPointer<QWidget>> _ancestors;
};
