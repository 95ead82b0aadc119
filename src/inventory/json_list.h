#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>

// The object elements of a JSON list read with T::fromJson; other elements (and a value
// that is not a list) are skipped.
template <typename T>
QList<T> readObjectElements(const QJsonValue &value)
{
    QList<T> list;
    for (const QJsonValue &element : value.toArray()) {
        if (element.isObject())
            list.append(T::fromJson(element.toObject()));
    }
    return list;
}
