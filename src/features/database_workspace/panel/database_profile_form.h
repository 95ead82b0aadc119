#pragma once

#include "features/database_services/profiles/database_profile.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The profile editor's rules: engine defaults, the checks of its fields and the integer
// reading the checks and the saved profile share.
namespace database_profile_form {

struct FieldRule {
    QString label;
    bool required = false;
    bool numeric = false;
    std::optional<qint64> minimum = {};
    std::optional<qint64> maximum = {};
    std::optional<int> maximumLength = {};
};

// An optional "+" or "-", then decimal digits or "0x" and hex digits, within 64 bits.
std::optional<qint64> parseInteger(const QString &text);
// The first message that applies to the trimmed text, or none.
std::optional<QString> fieldError(const QString &text, const FieldRule &rule);

QStringList defaultInitQueries(DatabaseEngine engine);
// One statement a line, each ending in ";" (blanks after a ";" are kept).
QString initQueriesText(const QStringList &queries);

struct ParameterRule {
    QString label;
    QString hint = {};
    bool required = false;
    bool numeric = false;
    // A drop-down of these values instead of a text field.
    QStringList choices = {};
};
ParameterRule parameterRule(const QString &key, DatabaseEngine engine);
// The known keys in the editor's order, then the others by name.
QStringList parameterOrder(const QMap<QString, QString> &parameters);

} // namespace database_profile_form
