/*
 * Maps each database object kind to a fixed English word; the switch has no default, so compilers
 * that warn on unhandled enumerators can point at a newly added one.
 */
#include "features/database_services/dialect/dialect_records.h"

QString objectKindLabel(DatabaseObjectKind kind)
{
    switch (kind) {
    case DatabaseObjectKind::database:
        return QStringLiteral("Database");
    case DatabaseObjectKind::schema:
        return QStringLiteral("Schema");
    case DatabaseObjectKind::view:
        return QStringLiteral("View");
    case DatabaseObjectKind::procedure:
        return QStringLiteral("Procedure");
    case DatabaseObjectKind::function:
        return QStringLiteral("Function");
    case DatabaseObjectKind::trigger:
        return QStringLiteral("Trigger");
    case DatabaseObjectKind::sequence:
        return QStringLiteral("Sequence");
    }
    // Reached only with a value outside the enumerators.
    return {};
}
