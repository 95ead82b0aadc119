/*
 * Looks up result values by column name through an index that rows can share, and makes UUIDs and
 * the cancellation error.
 */
#include "features/database/connection/query_result.h"

#include "core/failure_kind.h"

#include <QUuid>

std::optional<DbQueryValue> QueryResultRow::getValue(const QString &name) const
{
    if (!columnIndex)
        return std::nullopt;
    const auto it = columnIndex->constFind(name);
    // A row may hold fewer values than the index has columns; a position past its end counts as
    // absent.
    if (it == columnIndex->cend() || *it >= values.size())
        return std::nullopt;
    return values.at(*it);
}

std::optional<QString> QueryResultRow::getString(const QString &name) const
{
    const std::optional<DbQueryValue> value = getValue(name);
    return value ? value->asString() : std::nullopt;
}

std::shared_ptr<const QHash<QString, int>> columnIndexOf(const QList<BaseQueryColumn> &columns)
{
    auto index = std::make_shared<QHash<QString, int>>();
    // insert replaces an earlier entry: columns a, b, a give a the position 2 and b the position
    // 1.
    for (int i = 0; i < columns.size(); ++i)
        index->insert(columns.at(i).name, i);
    return index;
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QueryCancelledException::QueryCancelledException()
    : AppError(FailureKind::DatabaseStatementCancelled, QStringLiteral("The statement was cancelled."))
{
}
