#pragma once

#include <QColor>
#include <QString>

// Where the database panel and its dialogs report failures.
inline const QString kDatabaseArea = QStringLiteral("database");
// The accent of engine icons and badges (and of shared sections).
inline const QColor kDatabaseAccent{QStringLiteral("#6366F1")};
