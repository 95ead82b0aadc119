/*
 * Shows an audit log as a column of cards and reloads it as the user searches, filters or
 * refreshes. The search timer, both dropdowns and the refresh button lead to one reload, which
 * starts load() in the dialog's task scope. load() reads the filter widgets, fetches the list, and
 * leaves its outcome in _entries, _failure and _loading; render() then rebuilds the column from
 * those three fields alone. Loads may overlap, so the counter _request decides which reply may
 * still change the state.
 */
#include "features/projects/project_audit_dialog.h"

#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "features/projects/audit_dialog_header.h"
#include "features/projects/project_badges.h"
#include "features/projects/project_records.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/busy_spinner.h"
#include "ui/line_icons.h"
#include "ui/panel_items.h"
#include "ui/plain_label.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Each item shows a translated label and carries the raw value as its data. load() reads the data,
// so the query doesn't depend on the language. The first value added becomes the current one, so
// it has to be the choice that filters nothing.
QComboBox *filterDropdown(const QString &name, const QStringList &values)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    box->setFixedWidth(190);
    for (const QString &value : values)
        box->addItem(project_records::auditFilterLabel(value), value);
    return box;
}

// Text from the cloud goes through here: with PlainText, a message such as "<b>x</b>" is shown
// character for character instead of being rendered as rich text.
QLabel *plainText(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Project 7 is read from "/projects/7/audit-logs". An empty name is replaced by the fallback name,
// so the subtitle still reads as a sentence. The key and id at the end are used only when a failed
// load is reported.
ProjectAuditDialog::Source ProjectAuditDialog::Source::project(qint64 projectId, const QString &projectName)
{
    const AppLocalizations &t = l10n();
    return {QStringLiteral("/projects/%1/audit-logs").arg(projectId), t.projectAuditLog(),
            t.projectAllSharedHosts(projectName.isEmpty() ? t.projectFallbackName() : projectName),
            QStringLiteral("team_id"), projectId};
}

// The subtitle joins both names as they are, so "web" and "deploy" give "web · deploy"; unlike
// project(), it has no fallback for an empty one.
ProjectAuditDialog::Source ProjectAuditDialog::Source::hostGrant(qint64 accessId, const QString &hostLabel,
                                                                 const QString &remoteUsername)
{
    return {QStringLiteral("/projects/host-access/%1/audit-logs").arg(accessId), l10n().auditLog(),
            hostLabel + QStringLiteral(" · ") + remoteUsername, QStringLiteral("access_id"), accessId};
}

ProjectAuditDialog::ProjectAuditDialog(qint64 projectId, const QString &projectName, Dependencies dependencies,
                                       QWidget *parent)
    : ProjectAuditDialog(Source::project(projectId, projectName), dependencies, parent)
{
}

// The source is moved into _source, so the body must read _source and not the emptied parameter.
// _d holds references: the API service, settings and error sink have to outlive the dialog.
ProjectAuditDialog::ProjectAuditDialog(Source source, Dependencies dependencies, QWidget *parent)
    : QDialog(parent), _source(std::move(source)), _d(dependencies), _searchPause(new QTimer(this))
{
    setObjectName(QStringLiteral("projectAuditDialog"));
    setModal(true);
    resize(900, 640);
    const AppLocalizations &t = l10n();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    _header = addAuditDialogHeader(this, column, _source.title, _source.subtitle);

    auto *filters = new QHBoxLayout;
    filters->setSpacing(10);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("auditSearch"));
    _search->setFixedWidth(300);
    _search->setPlaceholderText(t.searchAuditLogs());
    _search->addAction(lineIcon(LineIcon::Search, palette().color(QPalette::PlaceholderText), 16), QLineEdit::LeadingPosition);
    _eventType = filterDropdown(QStringLiteral("eventTypeFilter"), project_records::auditEventTypes());
    _status = filterDropdown(QStringLiteral("statusFilter"), project_records::auditStatuses());
    filters->addWidget(_search);
    _search->setFocus();
    filters->addWidget(_eventType);
    filters->addWidget(_status);
    filters->addStretch();
    column->addLayout(filters);

    auto *body = new QWidget;
    _list = new QVBoxLayout(body);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(8);
    column->addWidget(makePanelScroll(body), 1);

    // Each keystroke restarts the single-shot timer, so it fires once, 300 ms after the last one.
    // Typing at 0, 100 and 200 ms gives one load at 500 ms.
    _searchPause->setSingleShot(true);
    _searchPause->setInterval(kSearchPauseMs);
    const auto reload = [this] { _tasks.start(load(), QStringLiteral("projects"), QStringLiteral("projects.loadAuditLogs")); };
    connect(_searchPause, &QTimer::timeout, this, reload);
    connect(_search, &QLineEdit::textChanged, _searchPause, qOverload<>(&QTimer::start));
    // activated fires on a choice made by the user, not on an index set in code, so setting a
    // filter from code starts no load by itself.
    connect(_eventType, &QComboBox::activated, this, reload);
    connect(_status, &QComboBox::activated, this, reload);
    connect(_header.refresh, &QToolButton::clicked, this, reload);
    // Copies the entries of the last successful load, which may be older than what the filters now
    // say. The toast goes to the parent when there is one, so it isn't tied to this dialog staying
    // open.
    connect(_header.copy, &QToolButton::clicked, this, [this] {
        QApplication::clipboard()->setText(project_records::auditLogsCsv(_entries));
        AppToast::success(parentWidget() ? parentWidget() : this, _d.settings.state(),
                          l10n().auditLogCopied());
    });
    // _loading starts as true, so this first pass shows the loading state and not the empty text.
    // It needs _header and _list, which is why it comes last. The first load waits for the event
    // loop, after the constructor has returned, and is dropped if the dialog is destroyed before
    // then.
    render();
    QTimer::singleShot(0, this, reload);
}

// Runs one request from the filters' present values to the redrawn list. The values are read
// before the wait, so later edits don't alter a request already sent; they start another one.
QCoro::Task<> ProjectAuditDialog::load()
{
    const TaskScope::Guard guard = _tasks.guard();
    // If load 2 starts while load 1 waits, _request is 2 and load 1 finds 1 != 2 on its return. It
    // then leaves without touching _loading, because load 2 is still running and will clear it.
    const quint64 request = ++_request;
    _loading = true;
    render();
    const QString path = project_records::auditLogPath(_source.base, _search->text(), _eventType->currentData().toString(),
                                                       _status->currentData().toString());
    try {
        const QJsonArray list = co_await guard(_d.api.getList(path));
        // An older reply never replaces a newer one.
        if (request != _request)
            co_return;
        // Entries are replaced only on success. After a failure the previous ones stay and are
        // drawn below the message.
        _entries = project_records::objects(list);
        _failure.clear();
    } catch (const std::exception &error) {
        // The cancelled test must come first: it ends the coroutine before any member of the
        // dialog is read. A superseded request's error is neither shown nor reported.
        if (guard.cancelled() || request != _request)
            co_return;
        _failure = l10n().auditLogLoadFailed(failureText(error));
        _d.errors.report(error, QStringLiteral("projects"), QStringLiteral("projects.loadAuditLogs"),
                         {{_source.contextKey, _source.contextId}});
        AppToast::error(parentWidget() ? parentWidget() : this, _d.settings.state(), failureText(error));
    }
    // Reached by the newest request only, whether it succeeded or failed.
    _loading = false;
    render();
}

// Builds one card, with the status tag on the left and the texts stacked beside it. Every field
// may be missing or of another type, so each has a fallback or is left out.
QWidget *ProjectAuditDialog::entryCard(const QJsonObject &entry) const
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("auditEntry"));
    // The id selector keeps the border on the card itself; a bare rule would also reach the labels
    // inside it.
    card->setStyleSheet(QStringLiteral("#auditEntry { border: 1px solid palette(mid); border-radius: 8px; }"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    const QJsonValue statusValue = entry.value(QStringLiteral("status"));
    const QString status = statusValue.isString() ? statusValue.toString() : QStringLiteral("info");
    row->addWidget(makeTag(status, project_records::auditStatusColor(status)), 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    const QJsonValue typeValue = entry.value(QStringLiteral("event_type"));
    QLabel *type = plainText(typeValue.isString() ? typeValue.toString() : l10n().auditEventFallback());
    type->setStyleSheet(QStringLiteral("font-weight: 700;"));
    text->addWidget(type);
    const QString message = entry.value(QStringLiteral("message")).toString();
    if (!message.isEmpty())
        text->addWidget(plainText(message));
    const QJsonValue metadata = entry.value(QStringLiteral("metadata"));
    // toString() gives an empty string for a missing or non-string command, so the box below
    // appears only for real text.
    const QString command = metadata.isObject() ? metadata.toObject().value(QStringLiteral("command")).toString() : QString();
    if (!command.isEmpty()) {
        QLabel *box = plainText(command);
        box->setObjectName(QStringLiteral("auditCommand"));
        box->setStyleSheet(QStringLiteral("font-family: monospace; font-size: 12pt; background: rgba(127, 127, 127, 30);"
                                          " border-radius: 4px; padding: 6px;"));
        text->addWidget(box);
    }
    // Email first, then name, then the literal "system". A value of spaces counts as missing, so
    // the line always names an actor.
    QString actor = entry.value(QStringLiteral("actor_email")).toString();
    if (actor.trimmed().isEmpty())
        actor = entry.value(QStringLiteral("actor_name")).toString();
    if (actor.trimmed().isEmpty())
        actor = QStringLiteral("system");
    QStringList parts;
    // Blank parts are dropped before joining, so no separator is left dangling: a time, "system"
    // and no host give "time · system".
    for (const QString &part : {entry.value(QStringLiteral("created_at")).toString(), actor,
                                entry.value(QStringLiteral("host_label")).toString()}) {
        if (!part.trimmed().isEmpty())
            parts.append(part);
    }
    QLabel *meta = plainText(parts.join(QStringLiteral(" · ")));
    meta->setForegroundRole(QPalette::PlaceholderText);
    text->addWidget(meta);
    row->addLayout(text, 1);
    return card;
}

// Safe to call at any moment after construction, since it clears the column and draws it anew from
// the fields, keeping nothing from the previous pass.
void ProjectAuditDialog::render()
{
    _header.setLoading(_loading);
    _header.copy->setEnabled(!_entries.isEmpty());
    // takeAt passes ownership of the item to the caller, and deleting an item doesn't delete its
    // widget, so both are deleted. The closing stretch has no widget, and deleting null does
    // nothing.
    while (QLayoutItem *item = _list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!_failure.isEmpty()) {
        QLabel *failure = plainText(_failure);
        failure->setObjectName(QStringLiteral("auditLoadFailure"));
        failure->setStyleSheet(QStringLiteral("color: %1;").arg(project_records::auditStatusColor(QStringLiteral("error")).name()));
        _list->addWidget(failure);
    }
    if (!_entries.isEmpty()) {
        for (const QJsonObject &entry : std::as_const(_entries))
            _list->addWidget(entryCard(entry));
    } else if (!_loading && _failure.isEmpty()) {
        _list->addWidget(makeEmptyText(l10n().noAuditEventsFound()));
    }
    // Takes up the spare height so that a few cards stay at the top. The loop above removes it on
    // the next pass, so stretches don't pile up.
    _list->addStretch();
}
