// The entry points of libtarvex-program.so, the one symbols it exports (program.map).
#include "app/program.h"
#include "app/program_entry.h"
#include "features/database_workspace/process/database_workspace_entry.h"

extern "C" {

QObject *tarvexStartProgram(ProgramStart &start)
{
    return new Program(std::move(start));
}

int tarvexRunDatabaseWorkspace(int &argc, char **argv)
{
    return runDatabaseWorkspace(argc, argv);
}

} // extern "C"

// The declarations the start-up executable resolves by name.
static_assert(std::is_same_v<decltype(tarvexStartProgram), program_entry::Start>);
static_assert(std::is_same_v<decltype(tarvexRunDatabaseWorkspace), program_entry::DatabaseWorkspace>);
