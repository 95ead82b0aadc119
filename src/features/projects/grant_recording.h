#pragma once

#include "core/task_scope.h"
#include "extension/feature_access.h"
#include "features/projects/access_progress.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class ApiService;

// Asked after each await of a grant action: whether the member's page it started on is still
// the one shown, or whether its owner is gone (then nothing of it may be touched).
class GrantWatch {
public:
    explicit GrantWatch(MemberAccessPage &page) : _guard(page.tasks().guard()), _open(page.openCheck()) {}
    bool shown() const { return !_guard.cancelled() && _open(); }
    bool gone() const { return _guard.cancelled(); }

private:
    TaskScope::Guard _guard;
    std::function<bool()> _open;
};

// Marks the grant of a list busy while it lives; the mark goes on every way out, unless the
// page's owner went first.
class GrantBusyMark {
public:
    GrantBusyMark(MemberAccessPage &page, QString list, qint64 id, const QString &action)
        : _page(page), _list(std::move(list)), _watch(page)
    {
        _page.setBusy(_list, MemberAccessPage::Busy{id, action});
    }
    ~GrantBusyMark()
    {
        if (!_watch.gone())
            _page.setBusy(_list, std::nullopt);
    }
    GrantBusyMark(const GrantBusyMark &) = delete;
    GrantBusyMark &operator=(const GrantBusyMark &) = delete;

private:
    MemberAccessPage &_page;
    QString _list;
    GrantWatch _watch;
};

// What a grant action does once the server (host or database) has changed:
// record it in the cloud and show the page again, wording each failure by what already took effect.
namespace grant_recording {

// Runs the cloud write; a failure is tried once more, then the owner is told
// which side holds which state (`serverState`, a sentence) and may try again. True once recorded.
QCoro::Task<bool> recordServerChange(MemberAccessPage &page, std::function<QCoro::Task<>()> write, QString serverState,
                                     QString operationId);
// Reloads the page; a failing reload is shown with `message` (which takes the
// failure's text), never as a failure of the change. True when the page reloaded.
QCoro::Task<bool> reloadAfterChange(MemberAccessPage &page, std::function<QString(QString)> message,
                                    QString operationId);

// The end of a verification that failed: the failure reported to the cloud (a refusal of
// that ignored), the progress finished as failed, the text shown, the page reloaded.
QCoro::Task<> endFailedVerification(MemberAccessPage &page, ApiService &api, QString path, QJsonObject body,
                                    QPointer<AccessProgressController> progress, QString failure);
// The end of one recorded as verified: the progress finished, the page reloaded (a failing
// reload is said, never turned into a failed verification), then the success toast.
QCoro::Task<> endVerification(MemberAccessPage &page, QPointer<AccessProgressController> progress, QString success,
                              QString operationId);

// A change of a grant: the step on the host or database server, then its record in the cloud, then the page again.
struct GrantChange {
    // None: nothing on the server (a shared existing account), the record alone.
    std::function<QCoro::Task<>()> server;
    // How a failure of the server step reads.
    std::function<QString(const std::exception &)> failureText;
    std::function<QCoro::Task<>()> record;
    // What the server holds once its step ran (a sentence), for a record that failed.
    QString serverState;
    // The toast once the page shows the change; none when empty.
    QString success;
    QString operationId;
};
// True when the change took effect on both sides and the page shows it.
QCoro::Task<bool> applyChange(MemberAccessPage &page, GrantChange change);

} // namespace grant_recording
