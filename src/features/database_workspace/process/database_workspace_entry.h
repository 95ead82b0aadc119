#pragma once

#include <QLocale>
#include <optional>

// The database workspace process ("--database-workspace"): no cloud and no sign-in; it reads
// open requests from its standard input, the theme and known hosts from the app's preference
// file (read only), and writes event lines on its standard output. The first request must
// come within firstLineMs; a start that fails writes one line to standard error and gives 1.
int runDatabaseWorkspace(int &argc, char **argv, int firstLineMs = 10000);

// The request's locale text ("pt-BR", "zh_Hant_TW", "de"); none for a blank text.
std::optional<QLocale> databaseWorkspaceLocale(const QString &text);
