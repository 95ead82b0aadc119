#pragma once

#include <QString>
#include <optional>

class QLabel;
class QWidget;

// The small tinted labels of the projects panel and the grant cards.
QLabel *makeRoleBadge(const QString &role);
QLabel *makeStatusBadge(const QString &status);
QLabel *makeCountBadge(const QString &text);
QLabel *makeStepResultBadge(bool ok);
// The grant's status pill, or the busy badge (spinner and busy word) while an action runs.
QWidget *makeAccessStatusPill(const QString &status, const std::optional<QString> &busyAction);
