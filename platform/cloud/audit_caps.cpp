/*
 * Shrinks texts and metadata to fixed limits. capMetadata first passes the whole object through
 * capValue, which recurses and limits text length, item count and nesting, then measures the
 * result as compact JSON. Only if that is still over the byte budget does it rebuild the object
 * field by field, smallest first.
 */
#include "audit_caps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxCappedItems = 50;
constexpr int kMaxCappedDepth = 4;

QJsonValue capValue(const QJsonValue &value, int depth)
{
    if (value.isString())
        return audit_caps::cutText(value.toString(), audit_caps::kMaxValueChars);
    // The metadata object itself is depth 0, so containers at depths 1 to 3 are kept and one at
    // depth 4 becomes the marker.
    if ((value.isArray() || value.isObject()) && depth >= kMaxCappedDepth)
        return audit_caps::kCutMarker;
    if (value.isArray()) {
        const QJsonArray items = value.toArray();
        QJsonArray capped;
        for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), kMaxCappedItems); ++i)
            capped.append(capValue(items[i], depth + 1));
        // An array of 60 items ends as 50 plus the marker, 51 in all; an object just stops at 50
        // fields.
        if (items.size() > kMaxCappedItems)
            capped.append(audit_caps::kCutMarker);
        return capped;
    }
    if (value.isObject()) {
        const QJsonObject fields = value.toObject();
        QJsonObject capped;
        for (auto it = fields.begin(); it != fields.end() && capped.size() < kMaxCappedItems; ++it)
            capped.insert(audit_caps::cutText(it.key(), audit_caps::kMaxValueChars), capValue(it.value(), depth + 1));
        return capped;
    }
    return value;
}

qint64 jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).size();
}

} // namespace

namespace audit_caps {

QString cutText(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    // The marker comes on top of the limit: 1200 characters cut at 1000 give 1007.
    return text.left(maxChars) + kCutMarker;
}

QJsonObject capMetadata(const QJsonObject &metadata, qint64 budgetBytes)
{
    const QJsonObject capped = capValue(metadata, 0).toObject();
    if (jsonBytes(capped) <= budgetBytes)
        return capped;
    // The small fields (ids, labels, the command) are what the owner reads: they go in first.
    std::vector<std::pair<qint64, QString>> sizes;
    for (auto it = capped.begin(); it != capped.end(); ++it)
        sizes.emplace_back(jsonBytes(QJsonObject{{it.key(), it.value()}}), it.key());
    std::stable_sort(sizes.begin(), sizes.end());
    QJsonObject kept{{QStringLiteral("metadata_cut"), true}};
    for (const auto &[bytes, key] : sizes) {
        // Works on a copy, so a field that does not fit leaves kept as it was. The metadata_cut
        // mark is in from the start and counts against the budget.
        QJsonObject tried = kept;
        tried.insert(key, capped.value(key));
        if (jsonBytes(tried) <= budgetBytes)
            kept = tried;
    }
    return kept;
}

} // namespace audit_caps
