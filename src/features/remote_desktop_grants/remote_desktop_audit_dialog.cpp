/*
 * Shows the audit events of one grant in a scrolling list. The constructor builds the frame, draws
 * a spinner through render() and queues load() for the event loop. load() fetches the array, keeps
 * its objects in _entries, clears _loading and calls render() again, which rebuilds the list from
 * those two fields. A failed request is reported through the page, and the spinner still goes
 * away.
 */
#include "features/remote_desktop_grants/remote_desktop_audit_dialog.h"

#include "cloud/api_service.h"
#include "extension/feature_access.h"
#include "features/projects/project_records.h"
#include "features/remote_desktop_grants/remote_desktop_grant_texts.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/busy_spinner.h"
#include "ui/line_icons.h"
#include "ui/panel_items.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A missing key, a null or a number gives an empty string, so a row can be built from any entry
// without a type check by the caller.
QString entryText(const QJsonObject &entry, const char *key)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Builds the row as a single widget owning its icon and labels, which lets render() remove it with
// one delete.
QWidget *entryRow(const QJsonObject &entry)
{
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("remoteAuditEntry"));
    row->setStyleSheet(QStringLiteral("#remoteAuditEntry { border: 1px solid "
                                      "palette(mid); border-radius: 8px; }"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    // Just the exact status "success" gets the green check; a missing or different status gets the
    // warning icon.
    const bool success = entryText(entry, "status") == QLatin1String("success");
    QLabel *icon = success ? makeIconLabel(LineIcon::CheckCircle, QColor(0x51, 0xCF, 0x66), 18)
                           : makeIconLabel(LineIcon::Warning, QColor(0xEF, 0x44, 0x44), 18);
    icon->setObjectName(success ? QStringLiteral("auditSuccess") : QStringLiteral("auditFailure"));
    line->addWidget(icon, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    QString message = entryText(entry, "message");
    // The fallback depends on whether the key is present, not on its content: an entry without
    // "message" shows its "event_type", while one with an empty "message" keeps the empty text.
    // The actor line below follows the same rule with name and email.
    if (!entry.contains(QStringLiteral("message")))
        message = entryText(entry, "event_type");
    auto *first = new QLabel(message);
    first->setObjectName(QStringLiteral("auditMessage"));
    // Plain text keeps QLabel from interpreting markup in text that came from the cloud.
    first->setTextFormat(Qt::PlainText);
    first->setWordWrap(true);
    first->setStyleSheet(QStringLiteral("font-weight: 600;"));
    text->addWidget(first);
    QString actor = entryText(entry, "actor_name");
    if (!entry.contains(QStringLiteral("actor_name")))
        actor = entryText(entry, "actor_email");
    auto *second = new QLabel(actor + QStringLiteral(" · ") + entryText(entry, "created_at"));
    second->setObjectName(QStringLiteral("auditActor"));
    second->setTextFormat(Qt::PlainText);
    second->setForegroundRole(QPalette::PlaceholderText);
    text->addWidget(second);
    line->addLayout(text, 1);
    return row;
}

} // namespace

// Dependencies holds references, so the ApiService and the page must outlive the dialog. _list has
// to exist before render() is called at the end.
RemoteDesktopAuditDialog::RemoteDesktopAuditDialog(qint64 grantId, const QJsonObject &grant, Dependencies dependencies,
                                                   QWidget *parent)
    : QDialog(parent), _grantId(grantId), _d(dependencies)
{
    setObjectName(QStringLiteral("remoteDesktopAuditDialog"));
    setModal(true);
    resize(720, 520);
    const QString title = remote_desktop_grant_texts::auditTitle(grant);
    setWindowTitle(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    QLabel *titleLabel = makeElidedLabel(title, -1, 20, true);
    column->addWidget(titleLabel);
    QLabel *subtitle = makeElidedLabel(remote_desktop_grant_texts::hostAndAccount(grant), -1, 12);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(subtitle);
    auto *body = new QWidget;
    _list = new QVBoxLayout(body);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(8);
    column->addWidget(makePanelScroll(body), 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *close = makeTextButton(plainLabel(l10n().cancel()));
    close->setObjectName(QStringLiteral("closeAudit"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    column->addLayout(buttons);
    close->setFocus();
    render();
    // The zero timer starts the request once control is back in the event loop, after the first
    // render() has put the spinner in place. With this as its context, the timer does not fire if
    // the dialog has already been destroyed.
    QTimer::singleShot(0, this, [this] {
        _tasks.start(load(), QStringLiteral("projects"), QStringLiteral("projects.loadRemoteDesktopAuditLogs"));
    });
}

QCoro::Task<> RemoteDesktopAuditDialog::load()
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        const QJsonArray list =
            co_await guard(_d.api.getList(QStringLiteral("/projects/remote-desktop-access/%1/audit-logs").arg(_grantId)));
        _entries = project_records::objects(list);
    } catch (const std::exception &error) {
        // On a cancelled scope the coroutine ends here, before it reports through the page or
        // redraws the list.
        if (guard.cancelled())
            co_return;
        _d.page.captureError(error, QStringLiteral("projects.loadRemoteDesktopAuditLogs"));
        _d.page.toastError(failureText(error));
    }
    // Reached after success and after a reported failure alike, so the spinner does not stay up
    // when the request fails.
    _loading = false;
    render();
}

void RemoteDesktopAuditDialog::render()
{
    // takeAt() hands over ownership of the layout item but not of its widget, so both are deleted.
    // The trailing stretch has no widget, and deleting the null pointer does nothing.
    while (QLayoutItem *item = _list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (_loading)
        _list->addWidget(new BusySpinner(24), 0, Qt::AlignCenter);
    else if (_entries.isEmpty())
        _list->addWidget(makeEmptyText(l10n().noAuditEventsFound()));
    for (const QJsonObject &entry : std::as_const(_entries))
        _list->addWidget(entryRow(entry));
    // The stretch takes up the spare height, which keeps a short list at the top. It is an item of
    // _list too, so the next render() removes it with the rest.
    _list->addStretch();
}
