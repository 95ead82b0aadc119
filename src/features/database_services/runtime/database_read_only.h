#pragma once

#include "features/database_services/profiles/database_profile.h"

#include <QJsonValue>
#include <QString>

// The engine's own read-only mode, under which a session of a profile without write rights
// runs: the server refuses what the statement gate cannot see (SELECT ... INTO, lo_import,
// PRAGMA writes).
namespace database_read_only {

// Whether a session of the profile runs read-only: a shared profile without write rights.
bool appliesTo(const DatabaseProfile &profile);

// The statement that puts a session in the engine's read-only mode; empty for an engine that
// has none (Redis is checked command by command).
QString enterStatement(DatabaseEngine engine);

// Whether the statement would turn the mode off or go around it: a SET, RESET, ALTER or PRAGMA
// of the mode's settings, READ WRITE, RESET ALL, DISCARD ALL, and PostgreSQL's functions that
// write past a read-only transaction (set_config, large objects, files, dblink); on MySQL
// read both with and without the text of its executable comments.
bool undoes(DatabaseEngine engine, const QString &statement);

// Whether a Redis COMMAND INFO reply names a command that changes data or settings: by its
// flags (write, admin, may_replicate) or its key specifications' (RW, OW, RM, insert, update,
// delete: EVAL carries only those).
bool redisCommandChanges(const QJsonValue &commandInfo);
// Whether the command of the reply is a container whose subcommands have flags of their own.
bool redisHasSubcommands(const QJsonValue &commandInfo);

} // namespace database_read_only
