#include "features/database_services/dialect/dialect_records.h"

QString filterOperatorLabel(DatabaseFilterOperator op)
{
    switch (op) {
    case DatabaseFilterOperator::equals:
        return QStringLiteral("Equals");
    case DatabaseFilterOperator::notEquals:
        return QStringLiteral("Not equal");
    case DatabaseFilterOperator::greaterThan:
        return QStringLiteral("Greater than");
    case DatabaseFilterOperator::greaterOrEqual:
        return QStringLiteral("Greater or equal");
    case DatabaseFilterOperator::lessThan:
        return QStringLiteral("Less than");
    case DatabaseFilterOperator::lessOrEqual:
        return QStringLiteral("Less or equal");
    case DatabaseFilterOperator::contains:
        return QStringLiteral("Contains");
    case DatabaseFilterOperator::startsWith:
        return QStringLiteral("Starts with");
    case DatabaseFilterOperator::isNull:
        return QStringLiteral("Is NULL");
    case DatabaseFilterOperator::isNotNull:
        return QStringLiteral("Is not NULL");
    }
    return {};
}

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
    return {};
}
