/*
 * A widget that plays the member access page, so that grant cards and actions can run against it
 * in a test. The code under test calls the overridden page methods, which answer from public
 * fields that a test sets or inspects; cloud calls go through cloudApi to the recording responder,
 * and failures end up in sink or in toasts. A test begins an action with start() or run(), answers
 * its confirmation with answerConfirm(), and then checks the requests, busy marks and toasts.
 */
#pragma once

#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "core/task_scope.h"
#include "extension/feature_access.h"
#include "features/projects/project_records.h"
#include "http_responder.h"
#include "shown_texts.h"
#include "test_loop.h"
#include "ui/app_toast.h"

#include <QAbstractButton>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>

// Failures reported to it are kept with their operation ids.
struct RecordingErrorSink : ErrorSink {
    void report(const std::exception &failure, const QString &, const QString &operationId,
                const QVariantMap &) override
    {
        reports.append({operationId, QString::fromUtf8(failure.what())});
    }
    QList<std::pair<QString, QString>> reports;
};

// A member access page for grant cards and actions: a recording cloud, the
// member and project records, the grant lists the last reload read from the
// cloud, and the busy marks in the order they were set. Header only.
class FakeGrantPage : public QWidget, public MemberAccessPage {
public:
    FakeGrantPage()
    {
        resize(1000, 700);
        show();
    }
    ~FakeGrantPage() override
    {
        // Toasts are listed outside the page, so those left here could otherwise appear in
        // toasts() of a later test.
        for (QWidget *toast : AppToast::entries())
            delete toast;
    }

    QWidget *dialogParent() override { return this; }
    QJsonObject project() const override { return projectRecord; }
    QJsonObject member() const override { return memberRecord; }
    bool dark() const override { return false; }
    std::function<bool()> openCheck() const override
    {
        // Reads closed when called, not when handed out, so setting it in the middle of an action
        // affects checks already given away. The check must not be called after the page is gone.
        return [this] { return !closed; };
    }
    QList<QJsonObject> grants(const QString &list) const override { return lists.value(list); }
    void replaceGrant(const QString &, const QJsonObject &) override {}
    std::optional<Busy> busy(const QString &list) const override { return busyNow.value(list); }
    void setBusy(const QString &list, std::optional<Busy> mark) override
    {
        // Id 5 with action "revoke" on "databases" is recorded as "databases:5:revoke". Clearing a
        // mark adds an empty entry that does not name its list.
        busyMarks.append(mark ? list + QLatin1Char(':') + QString::number(mark->id) + QLatin1Char(':') + mark->action
                              : QString());
        if (mark)
            busyNow.insert(list, *mark);
        else
            busyNow.remove(list);
    }
    // Creates an empty set on first use. Callers change the stored set itself; adding another list
    // may invalidate the reference.
    QSet<qint64> &locallyFailed(const QString &list) override { return failed[list]; }
    void refreshCards() override {}
    QCoro::Task<> reload() override
    {
        // Counted before the request, so a failed reload counts too and leaves the old list in
        // place. reloadKind is read again after the wait, so it must not change while a reload
        // runs.
        ++reloads;
        const QJsonArray list = co_await cloudApi.getList(QStringLiteral("/projects/1/members/2/") + reloadKind);
        lists.insert(reloadKind, project_records::objects(list));
    }
    TaskScope &tasks() override { return scope; }
    void toastError(const QString &text) override { AppToast::error(this, settingsMap, text); }
    void toastSuccess(const QString &text) override { AppToast::success(this, settingsMap, text); }
    void captureError(const std::exception &error, const QString &operation, QVariantMap) override
    {
        sink.report(error, QStringLiteral("projects"), operation, {});
    }

    // Starts an action in the page's scope; `finished` says when it has ended (a test answers
    // its dialogs meanwhile).
    void start(QCoro::Task<> task)
    {
        // A new flag for each action, so an earlier one that ends late cannot mark this one as
        // finished.
        finished = std::make_shared<bool>(false);
        // The lambda captures nothing on purpose: a coroutine keeps its parameters alive, but
        // captures would die with the lambda object. The flag is set only when the inner task ends
        // without an exception.
        auto wrapped = [](QCoro::Task<> inner, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await std::move(inner);
            *flag = true;
        };
        scope.start(wrapped(std::move(task), finished), QStringLiteral("test"), QStringLiteral("test"));
    }
    // For actions that ask nothing. One that opens a confirmation needs start(), so that the test
    // can answer it meanwhile.
    bool run(QCoro::Task<> task)
    {
        start(std::move(task));
        return waitUntil([this] { return *finished; });
    }

    // The requests of a method and path, in order.
    QList<HttpResponder::Request> requests(const QByteArray &method, const QByteArray &path) const
    {
        QList<HttpResponder::Request> found;
        for (const HttpResponder::Request &request : cloud.requests) {
            // The whole target must match, so a request with a query string is found only if path
            // includes it.
            if (request.method == method && request.target == "/api" + path)
                found.append(request);
        }
        return found;
    }
    static QJsonObject body(const HttpResponder::Request &request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    // The texts of the toasts now shown.
    static QStringList toasts()
    {
        QStringList texts;
        for (QWidget *toast : AppToast::entries())
            texts += shownTexts(toast).values();
        return texts;
    }
    bool toastShows(const QString &text) const
    {
        return waitUntil([&] { return toasts().contains(text); });
    }

    // Answers the confirmation that opens over the page: presses confirm or cancel.
    bool answerConfirm(bool confirm, QString *message = nullptr)
    {
        QDialog *dialog = nullptr;
        // Waits until the dialog is visible, not merely created; false means that none opened in
        // time.
        if (!waitUntil([&] {
                dialog = findChild<QDialog *>(QStringLiteral("confirmDialog"));
                return dialog && dialog->isVisible();
            }))
            return false;
        // Read before the click, which may delete the dialog.
        if (message)
            *message = dialog->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text();
        dialog->findChild<QAbstractButton *>(confirm ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton"))
            ->click();
        // Waits for the dialog to go, so that a following answerConfirm() does not find this one
        // again.
        waitUntil([&] { return !findChild<QDialog *>(QStringLiteral("confirmDialog")); });
        return true;
    }

    // Declared before cloudApi, whose initializer calls baseUrl() on it.
    HttpResponder cloud;
    ApiService cloudApi{cloud.baseUrl()};
    RecordingErrorSink sink;
    SettingsMap settingsMap;
    QJsonObject projectRecord{{QStringLiteral("id"), 1}};
    QJsonObject memberRecord{{QStringLiteral("id"), 2},
                             {QStringLiteral("user_id"), 9},
                             {QStringLiteral("user_public_key"), QStringLiteral("member-key")}};
    QHash<QString, QList<QJsonObject>> lists;
    QString reloadKind = QStringLiteral("databases");
    int reloads = 0;
    QStringList busyMarks;
    QHash<QString, Busy> busyNow;
    QHash<QString, QSet<qint64>> failed;
    bool closed = false;
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    // Declared last and so destroyed first, while the cloud, the sink and the lists its tasks use
    // still exist.
    TaskScope scope;
};
