#pragma once

#include "features/database/connection/database_types.h"

#include <QList>
#include <QString>
#include <optional>
#include <variant>

enum class MetaType { instance, database, schema, table, column };

// A node of a connection's schema tree. Its one property, dataType, is a DataType on
// relational columns and a plain text ("string", "integer", "json") on Redis's tree.
struct MetaDataNode {
    using Prop = std::variant<DataType, QString>;

    MetaType type = MetaType::table;
    QString value;
    std::optional<QList<MetaDataNode>> children;
    std::optional<Prop> dataType;
    // Why the node's children could not be read (a database the user may not open).
    std::optional<QString> error;

    static MetaDataNode parent(MetaType type, QString value, QList<MetaDataNode> children = {})
    {
        return {type, std::move(value), std::move(children), std::nullopt, std::nullopt};
    }
    static MetaDataNode leaf(MetaType type, QString value, Prop dataType)
    {
        return {type, std::move(value), std::nullopt, std::move(dataType), std::nullopt};
    }

    // JSON text: type, value, props, children (the children's own texts as strings).
    QString text() const;
    bool operator==(const MetaDataNode &) const = default;
};

QString metaTypeName(MetaType type);
