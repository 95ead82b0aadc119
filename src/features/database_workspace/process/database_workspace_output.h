#pragma once

#include <QString>

// The workspace's one writer of event lines on its standard output: each line is written
// whole and at once. A failed write is dropped (the app may have gone).
void writeDatabaseWorkspaceLine(const QString &line);
