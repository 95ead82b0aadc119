#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QDialog;

// The widget that had the keys when a dialog opened or a view began to rebuild, to hand
// them back afterwards. A view that rebuilt itself meanwhile (a list that replaced its
// empty state, a header made anew) no longer holds that widget: the keys go to what stands
// in its place instead of wherever the window's focus chain starts.
class FocusOpener {
public:
    // The application's focus widget now.
    FocusOpener();

    // Gives the keys back, unless a window other than theirs or the closed dialog took
    // over meanwhile.
    void returnFocus(const QDialog *closed = nullptr) const;

private:
    QWidget *standIn() const;

    QPointer<QWidget> _opener;
    QString _name;
    QList<QPointer<QWidget>> _ancestors;
};
