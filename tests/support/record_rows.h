#pragma once

#include "ui/record_panel.h"

// The entries of one kind a record panel's list shows now, in order.
inline QList<RecordEntry> recordRows(const RecordPanel *panel, RecordEntry::Kind kind = RecordEntry::Kind::Record)
{
    QList<RecordEntry> found;
    for (const RecordEntry &entry : panel->view()->records().entries())
        if (entry.kind == kind)
            found.append(entry);
    return found;
}
