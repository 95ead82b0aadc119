#pragma once

#include "features/home/home_screen_dependencies.h"

#include <QJsonObject>
#include <QString>

class QWidget;
class TaskScope;

// Actions that the header, the sidebar and the shortcuts share.
namespace home_actions {

// Opens a page of the web app; a failure is reported under the operation and, while
// the context widget exists, shown as "Failed to open <label>: <reason>" (no toast
// when label is empty).
void openPortal(QWidget *context, const HomeScreenDependencies &d, TaskScope &scope, const QString &target,
                const QString &fallbackUrl, const QString &operation, const QString &label,
                const QJsonObject &params = {});
void openSettings(QWidget *context, const HomeScreenDependencies &d, TaskScope &scope, const QString &operation,
                  bool toast);
// Light when the look is dark, dark otherwise; a failure is reported only.
void toggleTheme(const HomeScreenDependencies &d, const QString &operation);
bool isDark(const HomeScreenDependencies &d);
// Asks, then signs out.
void confirmLogout(QWidget *context, const HomeScreenDependencies &d, TaskScope &scope);

} // namespace home_actions
