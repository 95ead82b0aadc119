/*
 * Shows the audit events of one grant and lets the owner search, filter, copy and reload them.
 * load fetches the list into _events, and render rebuilds the rows from shown, which applies the
 * search text and the status to that list. Typing or choosing a status therefore only renders,
 * while the refresh button and a timer set in the constructor start load. Copying uses shown as
 * well, so the CSV holds the same events as the visible rows.
 */
#include "features/database_grants/database_audit_dialog.h"

#include "cloud/api_service.h"
#include "extension/feature_access.h"
#include "features/database_grants/database_audit_records.h"
#include "features/database_grants/database_grant_texts.h"
#include "features/projects/project_records.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/busy_spinner.h"
#include "ui/line_icons.h"
#include "ui/panel_items.h"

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

// Plain text format keeps Qt from detecting markup, so a statement containing <b> appears as it
// was written.
QLabel *auditText(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QWidget *eventRow(const QJsonObject &event)
{
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("databaseAuditEvent"));
    // The object name selector limits the border to this frame. A bare border rule would also
    // reach the labels inside it.
    row->setStyleSheet(QStringLiteral("#databaseAuditEvent { border: 1px solid "
                                      "palette(mid); border-radius: 8px; }"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto *first = new QHBoxLayout;
    QLabel *operation = auditText(database_audit_records::operation(event));
    operation->setStyleSheet(QStringLiteral("font-size: 10pt; font-weight: 600;"));
    first->addWidget(operation, 1);
    const QString status = event.value(QStringLiteral("status")).toString();
    QLabel *statusLabel = auditText(status);
    statusLabel->setStyleSheet(QStringLiteral("font-size: 9pt; font-weight: 600; color: %1;")
                                   .arg(database_audit_records::statusColor(status).name()));
    first->addWidget(statusLabel);
    column->addLayout(first);
    const QString sql = event.value(QStringLiteral("sql_text")).toString();
    if (!sql.isEmpty()) {
        // At most six lines of the statement; the rest stays selectable in the row.
        QStringList lines = sql.split(QLatin1Char('\n'));
        // The limit counts line feeds, not displayed rows: a statement of nine lines is cut to
        // six, while one long line is kept whole and wraps.
        if (lines.size() > 6)
            lines = lines.mid(0, 6);
        QLabel *statement = auditText(lines.join(QLatin1Char('\n')));
        statement->setObjectName(QStringLiteral("auditSql"));
        statement->setTextInteractionFlags(Qt::TextSelectableByMouse);
        statement->setStyleSheet(QStringLiteral("font-family: monospace; background: rgba(127, 127, 127, 30);"
                                                " border-radius: 4px; padding: 6px;"));
        column->addWidget(statement);
    }
    QLabel *member = auditText(database_audit_records::memberLine(event));
    member->setForegroundRole(QPalette::PlaceholderText);
    member->setStyleSheet(QStringLiteral("font-size: 9pt;"));
    column->addWidget(member);
    return row;
}

} // namespace

// Only the id of the grant is kept; the object itself is read just for the header. The
// dependencies are held as references, so the API service and the page must outlive the dialog.
DatabaseAuditDialog::DatabaseAuditDialog(qint64 grantId, const QJsonObject &grant, Dependencies dependencies,
                                         QWidget *parent)
    : QDialog(parent), _grantId(grantId), _d(dependencies)
{
    setObjectName(QStringLiteral("databaseAuditDialog"));
    setModal(true);
    resize(860, 620);
    const AppLocalizations &t = l10n();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    _header = addAuditDialogHeader(this, column, database_grant_texts::auditTitle(),
                                   database_grant_texts::label(grant) + QStringLiteral(" · ") +
                                       database_grant_texts::accountName(grant));

    auto *filters = new QHBoxLayout;
    filters->setSpacing(10);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("databaseAuditSearch"));
    _search->setFixedWidth(360);
    _search->setPlaceholderText(t.searchSqlOperationOrMember());
    _search->addAction(lineIcon(LineIcon::Search, palette().color(QPalette::PlaceholderText), 16),
                       QLineEdit::LeadingPosition);
    _status = new QComboBox;
    _status->setObjectName(QStringLiteral("databaseAuditStatus"));
    _status->setFixedWidth(190);
    // The untranslated word is stored as item data because the filter compares it with the event's
    // status. "all" is added first, which makes it the initial selection.
    for (const char *value : {"all", "success", "failed", "blocked"})
        _status->addItem(project_records::auditFilterLabel(QLatin1String(value)), QLatin1String(value));
    filters->addWidget(_search);
    filters->addWidget(_status);
    filters->addStretch();
    column->addLayout(filters);

    auto *body = new QWidget;
    _list = new QVBoxLayout(body);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(8);
    column->addWidget(makePanelScroll(body), 1);

    const auto reload = [this] {
        _tasks.start(load(), QStringLiteral("projects"), QStringLiteral("projects.loadDatabaseAuditLogs"));
    };
    connect(_search, &QLineEdit::textChanged, this, &DatabaseAuditDialog::render);
    connect(_status, &QComboBox::activated, this, &DatabaseAuditDialog::render);
    connect(_header.refresh, &QToolButton::clicked, this, reload);
    connect(_header.copy, &QToolButton::clicked, this, [this] {
        QApplication::clipboard()->setText(database_audit_records::csv(shown()));
        _d.page.toastSuccess(database_grant_texts::auditCopied());
    });
    _search->setFocus();
    // The first render shows the spinner, since _loading starts as true. The load itself waits for
    // the event loop, after construction has finished, and the timer is dropped if the dialog is
    // destroyed before that.
    render();
    QTimer::singleShot(0, this, reload);
}

QList<QJsonObject> DatabaseAuditDialog::shown() const
{
    return database_audit_records::filtered(_events, _search->text(), _status->currentData().toString());
}

QCoro::Task<> DatabaseAuditDialog::load()
{
    const TaskScope::Guard guard = _tasks.guard();
    // Set before the first suspension, so the header shows the loading state during the request.
    // On a refresh the old events stay visible meanwhile.
    _loading = true;
    render();
    try {
        const QJsonArray list =
            co_await guard(_d.api.getList(QStringLiteral("/projects/database-access/%1/audit-logs").arg(_grantId)));
        // Replaced only on success: a failed refresh keeps the previous events, and a failed first
        // load ends with the empty text.
        _events = project_records::objects(list);
    } catch (const std::exception &error) {
        // After cancellation the dialog may be going away, so the coroutine leaves without
        // reporting an error or touching members and widgets.
        if (guard.cancelled())
            co_return;
        _d.page.captureError(error, QStringLiteral("projects.loadDatabaseAuditLogs"));
        _d.page.toastError(failureText(error));
    }
    // Reached after success and after a reported failure alike; otherwise a failed load would
    // leave the spinner running.
    _loading = false;
    render();
}

void DatabaseAuditDialog::render()
{
    const QList<QJsonObject> rows = shown();
    _header.setLoading(_loading);
    _header.copy->setEnabled(!rows.isEmpty());
    // takeAt passes ownership of the layout item, but deleting the item does not delete its
    // widget, so both are deleted. The closing stretch has no widget, and deleting null does
    // nothing.
    while (QLayoutItem *item = _list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The spinner appears only while there is nothing loaded to show. If events exist but the
    // filter rejects them, the empty text appears, even during a refresh.
    if (_loading && _events.isEmpty())
        _list->addWidget(new BusySpinner(24), 0, Qt::AlignCenter);
    else if (rows.isEmpty())
        _list->addWidget(makeEmptyText(database_grant_texts::noAuditEvents()));
    for (const QJsonObject &event : rows)
        _list->addWidget(eventRow(event));
    _list->addStretch();
}
