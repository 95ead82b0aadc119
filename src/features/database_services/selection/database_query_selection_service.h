#pragma once

#include "features/database_services/selection/database_statement.h"
#include "features/database_services/profiles/database_profile.h"

#include <QList>

// Cuts editor text into the statements the workspace runs, with the batch conventions of
// the engines' own command-line tools, and picks the statement a run command means.
class DatabaseQuerySelectionService {
public:
    QList<DatabaseStatement> split(DatabaseEngine engine, const QString &text) const;
    // The selection when there is one, else the statement under the caret; may be empty.
    QString statementAt(DatabaseEngine engine, const QString &text, int selectionStart, int selectionEnd) const;
};
