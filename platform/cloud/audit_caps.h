#pragma once

#include <QJsonObject>
#include <QString>

// What one audit event may hold, so a member's app cannot drown the owner's log: an event
// (message and metadata) takes at most kMaxEventBytes; a longer text is cut and marked, and
// metadata fields that do not fit are left out, the biggest first, with "metadata_cut" set.
namespace audit_caps {

constexpr qint64 kMaxEventBytes = 8 * 1024;
constexpr int kMaxMessageChars = 2000;
constexpr int kMaxValueChars = 1000;
// Ends a cut text.
inline const QString kCutMarker = QStringLiteral("… [cut]");

QString cutText(const QString &text, int maxChars);
QJsonObject capMetadata(const QJsonObject &metadata, qint64 budgetBytes);

} // namespace audit_caps
