#include "ui/record_panel.h"

#include "ui/focus_opener.h"

#include <QApplication>
#include <QStackedLayout>

RecordPanel::RecordPanel(QWidget *parent)
    : QWidget(parent), _stack(new QStackedLayout(this)), _view(new RecordListView)
{
    _stack->addWidget(_view);
}

void RecordPanel::showRecords(QList<RecordEntry> entries)
{
    _view->records().setEntries(std::move(entries));
    replaceInstead(nullptr);
}

void RecordPanel::showInstead(QWidget *widget)
{
    _view->records().setEntries({});
    replaceInstead(widget);
}

void RecordPanel::replaceInstead(QWidget *widget)
{
    // The keys held in the widget that goes pass to its like in the new one (the empty
    // state's add button built anew) or to the list, not to the window's first control.
    const bool held = _instead && _instead->isAncestorOf(QApplication::focusWidget());
    const FocusOpener focus;
    if (_instead) {
        // Out of the panel at once; deleted once the event that asked has ended.
        _stack->removeWidget(_instead);
        _instead->hide();
        _instead->deleteLater();
    }
    _instead = widget;
    if (_instead)
        _stack->addWidget(_instead);
    _stack->setCurrentWidget(_instead ? _instead : _view);
    if (held)
        focus.returnFocus();
}
