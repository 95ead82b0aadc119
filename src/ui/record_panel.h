#pragma once

#include "ui/record_list_view.h"

#include <QWidget>

class QStackedLayout;

// A panel of records: a RecordListView, or in its place a widget of the panel's own (the
// empty state, an error). The list is one view for the panel's life: showing new entries
// changes only the rows that differ.
class RecordPanel : public QWidget {
    Q_OBJECT
public:
    explicit RecordPanel(QWidget *parent = nullptr);

    RecordListView *view() const { return _view; }

protected:
    void showRecords(QList<RecordEntry> entries);
    // Shows the widget instead of the list; an earlier one goes.
    void showInstead(QWidget *widget);

private:
    // Puts the widget, or the list when none, where the earlier widget stood.
    void replaceInstead(QWidget *widget);

    QStackedLayout *_stack;
    RecordListView *_view;
    QWidget *_instead = nullptr;
};
