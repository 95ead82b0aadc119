/*
 * Carries out the actions behind menus and shortcuts: opening pages of the web app, switching the
 * theme and signing out. Slow work becomes a task in the caller's TaskScope, and failures end in
 * the error sink, with a toast where one is wanted. openSettings is openPortal with a fixed
 * target.
 */
#include "features/home/home_actions.h"

#include "cloud/runtime_config_notifier.h"
#include "cloud/web_portal_service.h"
#include "core/error_sink.h"
#include "core/task_scope.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "settings/settings_notifier.h"
#include "settings/theme_notifier.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"

#include <QPointer>
#include <QWidget>

namespace home_actions {

namespace {

// A coroutine outlives the call that starts it, so the strings are taken by value. The
// dependencies are only pointed to and must outlive the task; the QPointer turns null by itself
// when the widget is deleted.
QCoro::Task<> openPortalTask(QPointer<QWidget> context, const HomeScreenDependencies *d, TaskScope::Guard guard,
                             QString target, QString fallbackUrl, QJsonObject params, QString operation, QString label)
{
    try {
        co_await d->webPortal.open(target, fallbackUrl, params);
    } catch (const std::exception &failure) {
        // Checked before anything else: after a cancel neither a report nor a toast is made, and d
        // is not touched.
        if (guard.cancelled())
            co_return;
        reportFailure(failure, QStringLiteral("web_portal"), operation,
                                      {{QStringLiteral("target"), target}});
        if (context && !label.isEmpty())
            AppToast::error(context, d->settings.state(), l10n().failedToOpenTarget(label, failureText(failure)));
    }
}

} // namespace

void openPortal(QWidget *context, const HomeScreenDependencies &d, TaskScope &scope, const QString &target,
                const QString &fallbackUrl, const QString &operation, const QString &label, const QJsonObject &params)
{
    // The task reports its own failure; the scope only owns it.
    scope.start(openPortalTask(context, &d, scope.guard(), target, fallbackUrl, params, operation, label),
                QStringLiteral("web_portal"), operation);
}

void openSettings(QWidget *context, const HomeScreenDependencies &d, TaskScope &scope, const QString &operation,
                  bool toast)
{
    // The empty label is what switches the toast off; the failure is still reported.
    openPortal(context, d, scope, QStringLiteral("settings"), d.runtimeConfig.state().settingsUrl, operation,
               toast ? l10n().settings() : QString());
}

bool isDark(const HomeScreenDependencies &d)
{
    return d.theme.state() == ThemeMode::Dark;
}

void toggleTheme(const HomeScreenDependencies &d, const QString &operation)
{
    // Also names the theme that failed in the report, so it is worked out before the try.
    const QString next = isDark(d) ? QStringLiteral("light") : QStringLiteral("dark");
    try {
        d.theme.setTheme(next);
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("theme"), operation,
                                      {{QStringLiteral("next_theme"), next}});
    }
}

void confirmLogout(QWidget *context, const HomeScreenDependencies &d, TaskScope &scope)
{
    // The callback runs after this function has returned, so it holds pointers; the dependencies
    // and the scope must both still exist when the dialog is answered.
    const HomeScreenDependencies *deps = &d;
    TaskScope *owner = &scope;
    showConfirmDialog(context, l10n().logoutConfirm(), l10n().logout(), false, [deps, owner] {
        owner->start(deps->auth.logout(), QStringLiteral("auth"), QStringLiteral("home.logout"));
    });
}

} // namespace home_actions
