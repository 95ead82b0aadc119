/*
 * Remembers which widget had the focus at construction and gives it back after a dialog closes.
 * The opener may be hidden or deleted by then, so its name and ancestors are recorded up front and
 * used to find a substitute.
 */
#include "ui/focus_opener.h"

#include <QApplication>
#include <QDialog>

namespace {

bool takesTab(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

} // namespace

FocusOpener::FocusOpener() : _opener(QApplication::focusWidget())
{
    if (!_opener)
        return;
    _name = _opener->objectName();
    for (QWidget *ancestor = _opener->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        _ancestors.append(ancestor);
}

QWidget *FocusOpener::standIn() const
{
    if (_opener && _opener->isVisible())
        return _opener;
    // The nearest ancestor still shown: a widget of the opener's name there, else its
    // first one in tab order.
    for (const QPointer<QWidget> &ancestor : _ancestors) {
        if (!ancestor || !ancestor->isVisible())
            continue;
        if (!_name.isEmpty())
            for (QWidget *named : ancestor->findChildren<QWidget *>(_name))
                if (takesTab(named))
                    return named;
        // The focus chain is a ring through the whole window, so the walk ends on coming back to
        // the ancestor and passes over widgets outside it.
        for (QWidget *next = ancestor->nextInFocusChain(); next && next != ancestor; next = next->nextInFocusChain())
            if (ancestor->isAncestorOf(next) && takesTab(next))
                return next;
    }
    return nullptr;
}

void FocusOpener::returnFocus(const QDialog *closed) const
{
    QWidget *target = standIn();
    if (!target)
        return;
    const QWidget *active = QApplication::activeWindow();
    // Another window of the application is active, so the focus is not pulled away from it.
    if (active && active != closed && active != target->window())
        return;
    target->window()->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
}
