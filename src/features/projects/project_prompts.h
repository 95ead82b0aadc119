#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// "Edit Project": the new name, trimmed; none when cancelled.
QCoro::Task<std::optional<QString>> askProjectName(QWidget *parent, QString current);
// "Edit Member": "admin" or "member"; none when cancelled.
QCoro::Task<std::optional<QString>> askMemberRole(QWidget *parent, QString current);
