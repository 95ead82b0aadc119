#include "ui/record_panel.h"

#include <QStackedLayout>

RecordPanel::RecordPanel(QWidget *parent)
    : QWidget(parent), _stack(new QStackedLayout(this)), _view(new RecordListView)
{
    _stack->addWidget(_view);
}

void RecordPanel::showRecords(QList<RecordEntry> entries)
{
    _view->records().setEntries(std::move(entries));
    if (_instead) {
        _stack->removeWidget(_instead);
        _instead->deleteLater();
        _instead = nullptr;
    }
    _stack->setCurrentWidget(_view);
}

void RecordPanel::showInstead(QWidget *widget)
{
    _view->records().setEntries({});
    if (_instead) {
        // Out of the panel at once; deleted once the event that asked has ended.
        _stack->removeWidget(_instead);
        _instead->hide();
        _instead->deleteLater();
    }
    _instead = widget;
    _stack->addWidget(_instead);
    _stack->setCurrentWidget(_instead);
}
