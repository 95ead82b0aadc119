#pragma once

#include "ui/line_icons.h"

#include <QString>
#include <optional>

class QColor;
class QLabel;
class QToolButton;
class QWidget;

// The small tinted labels of the projects panel and the grant cards.
QLabel *makeRoleBadge(const QString &role);
QLabel *makeStatusBadge(const QString &status);
QLabel *makeCountBadge(const QString &text);
QLabel *makeStepResultBadge(bool ok);
// The grant's status pill, or the busy badge (spinner and busy word) while an action runs.
QWidget *makeAccessStatusPill(const QString &status, const std::optional<QString> &busyAction);
// The small icon buttons of the panel's and dialogs' headers and of member rows; no tip
// when `tip` is empty.
QToolButton *makeIconAction(const QString &name, LineIcon icon, const QColor &color, const QString &tip, int size = 16);
