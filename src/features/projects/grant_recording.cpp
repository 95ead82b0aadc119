/*
 * Carries a grant action from its server step to what the owner sees: the cloud record, the
 * reloaded page and the toast. applyChange runs the whole chain through recordServerChange and
 * reloadAfterChange, while the two verification endings also close a progress display. Each
 * coroutine takes its own GrantWatch before its first await and asks it before using the page
 * again: gone() forbids touching the page, shown() decides whether a dialog or toast may still
 * appear.
 */
#include "features/projects/grant_recording.h"

#include "cloud/api_service.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/confirm_dialog.h"

#include <optional>

namespace grant_recording {

QCoro::Task<bool> recordServerChange(MemberAccessPage &page, std::function<QCoro::Task<>()> write, QString serverState,
                                     QString operationId)
{
    const GrantWatch watch(page);
    // Left only by a return. Attempt 1 failing goes straight to attempt 2; from then on each
    // failure asks the owner, so `write` may run many times and must bear repeating.
    for (int attempt = 1;; ++attempt) {
        QString failure;
        try {
            co_await write();
            co_return true;
        } catch (const std::exception &error) {
            if (watch.gone())
                co_return false;
            page.captureError(error, operationId);
            // Carried out of the handler because C++ allows no co_await inside a catch block, and
            // the dialog must be awaited.
            failure = failureText(error);
        }
        // One quiet retry: a cloud that failed once often answers the next request.
        if (attempt == 1)
            continue;
        const bool again = co_await askConfirm(page.dialogParent(), l10n().serverAheadOfCloud(serverState, failure),
                                               l10n().retry(), false);
        // The page may have been left while the dialog was open; a yes given then starts no
        // further write.
        if (!again || !watch.shown())
            co_return false;
    }
}

QCoro::Task<bool> reloadAfterChange(MemberAccessPage &page, std::function<QString(QString)> message,
                                    QString operationId)
{
    const GrantWatch watch(page);
    QString failure;
    try {
        co_await page.reload();
        // True even if the page is no longer shown, which is why callers ask shown() before their
        // success toast.
        co_return true;
    } catch (const std::exception &error) {
        if (watch.gone())
            co_return false;
        page.captureError(error, operationId);
        failure = failureText(error);
    }
    if (watch.shown())
        page.toastError(message(failure));
    co_return false;
}

QCoro::Task<> endFailedVerification(MemberAccessPage &page, ApiService &api, QString path, QJsonObject body,
                                    QPointer<AccessProgressController> progress, QString failure)
{
    const GrantWatch watch(page);
    try {
        co_await api.post(path, body);
    } catch (const std::exception &) {
        // The failure is shown below; a cloud that refuses to hear of it changes nothing.
    }
    if (watch.gone())
        co_return;
    // A QPointer, null once the progress controller is destroyed, which can happen during the post
    // above.
    if (progress)
        progress->finish(false, failure);
    if (watch.shown())
        page.toastError(failure);
    try {
        co_await page.reload();
    } catch (const std::exception &) {
        // The failure shown above is the one that matters.
    }
}

QCoro::Task<> endVerification(MemberAccessPage &page, QPointer<AccessProgressController> progress, QString success,
                              QString operationId)
{
    const GrantWatch watch(page);
    if (progress)
        progress->finish(true, l10n().verificationSucceeded());
    const std::function<QString(QString)> message = [](QString error) {
        return l10n().verifiedListNotRefreshed(error);
    };
    const bool reloaded = co_await reloadAfterChange(page, message, operationId);
    if (reloaded && watch.shown())
        page.toastSuccess(success);
}

QCoro::Task<bool> applyChange(MemberAccessPage &page, GrantChange change)
{
    const GrantWatch watch(page);
    std::optional<QString> failure;
    try {
        // Without a server step the record runs here, once, and its failure is worded by
        // `failureText`; the retry and the dialog belong to records that follow a server step.
        if (change.server)
            co_await change.server();
        else
            co_await change.record();
    } catch (const std::exception &error) {
        if (watch.gone())
            co_return false;
        page.captureError(error, change.operationId);
        failure = change.failureText(error);
    }
    if (failure || !watch.shown()) {
        if (failure && watch.shown())
            page.toastError(*failure);
        co_return false;
    }
    if (change.server) {
        const bool recorded = co_await recordServerChange(page, change.record, change.serverState, change.operationId);
        if (!recorded || !watch.shown())
            co_return false;
    }
    const std::function<QString(QString)> message = [](QString error) {
        return l10n().changeMadeButRefreshFailed(error);
    };
    const bool reloaded = co_await reloadAfterChange(page, message, change.operationId);
    if (reloaded && watch.shown() && !change.success.isEmpty())
        page.toastSuccess(change.success);
    // False also when the change took effect and only the reload failed, so false does not mean
    // that nothing changed.
    co_return reloaded;
}

} // namespace grant_recording
