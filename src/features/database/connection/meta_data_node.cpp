/*
 * Names the levels of a schema tree and writes a node, with everything below it, as compact JSON
 * text, calling itself for each child.
 */
#include "features/database/connection/meta_data_node.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString metaTypeName(MetaType type)
{
    switch (type) {
    case MetaType::instance: return QStringLiteral("instance");
    case MetaType::database: return QStringLiteral("database");
    case MetaType::schema: return QStringLiteral("schema");
    case MetaType::table: return QStringLiteral("table");
    case MetaType::column: return QStringLiteral("column");
    }
    return {};
}

QString MetaDataNode::text() const
{
    QJsonObject props;
    // Without a dataType, props stays an empty object but is still written.
    if (dataType) {
        props.insert(QStringLiteral("dataType"),
                     std::holds_alternative<DataType>(*dataType) ? dataTypeName(std::get<DataType>(*dataType))
                                                                 : std::get<QString>(*dataType));
    }
    QJsonObject json{{QStringLiteral("type"), metaTypeName(type)}, {QStringLiteral("value"), value},
                     {QStringLiteral("props"), props}};
    if (error)
        json.insert(QStringLiteral("error"), *error);
    if (children) {
        QJsonArray list;
        // Each child is added as a string holding JSON, not as an object, so a reader has to parse
        // again at every level.
        for (const MetaDataNode &child : *children)
            list.append(child.text());
        json.insert(QStringLiteral("children"), list);
    } else {
        // Null marks a node without a child list, such as a leaf; a parent with no children gives
        // [] instead.
        json.insert(QStringLiteral("children"), QJsonValue());
    }
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}
