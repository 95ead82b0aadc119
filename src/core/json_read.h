#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Readers for cloud records. Numbers may arrive as integers, decimals or text.
// A bad required value throws StateError("Invalid <field>.").
namespace json {

std::optional<qint64> optInt(const QJsonObject &object, const QString &field);
qint64 requireInt(const QJsonObject &object, const QString &field);
std::optional<double> optDouble(const QJsonObject &object, const QString &field);
std::optional<QString> optString(const QJsonObject &object, const QString &field);
QString requireString(const QJsonObject &object, const QString &field);
QString stringOr(const QJsonObject &object, const QString &field, const QString &fallback = {});
bool boolOr(const QJsonObject &object, const QString &field, bool fallback = false);

// The text form of any JSON value (numbers without a trailing ".0", null as "").
QString textOf(const QJsonValue &value);

} // namespace json
