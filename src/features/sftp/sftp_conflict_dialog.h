#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

enum class SftpConflictPolicy { Ask, Overwrite, Skip, Rename, RenameExisting };

struct SftpConflictChoice {
    SftpConflictPolicy policy = SftpConflictPolicy::Ask;
    bool applyToAll = false;
};

// The name-clash question: Skip, Rename, Rename Existing, and Replace (or Merge for a
// folder), with "Apply choice to all conflicts". None when closed without a choice.
QCoro::Task<std::optional<SftpConflictChoice>> askSftpConflict(QWidget *parent, QString message, QString replaceLabel, bool applyToAll);
