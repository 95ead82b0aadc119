#include "features/database_tools/queries/query_lists_dialogs.h"

#include "config/theme.h"
#include "core/async.h"
#include "features/database_tools/dialogs/dialog_parts.h"
#include "features/database_tools/exports/export_schedules_dialog.h"
#include "features/database_tools/queries/database_saved_queries.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QVBoxLayout *scrolledRows(QVBoxLayout *column)
{
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    return rows;
}

void clearRows(QVBoxLayout *rows)
{
    while (QLayoutItem *item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QLabel *placeholder(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("placeholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    return label;
}

QLabel *smallText(const QString &text)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: palette(placeholder-text); font-size: 11px;"));
    return label;
}

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Gives a list row the keyboard and scrolls it into view.
void focusInList(QWidget *row)
{
    row->setFocus(Qt::OtherFocusReason);
    for (QWidget *up = row->parentWidget(); up; up = up->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
            scroll->ensureWidgetVisible(row);
            break;
        }
    }
}

// The rows of a list, in order (the dividers between them are frames too, so rows go by name).
QList<QWidget *> rowsOf(QWidget *list)
{
    return list->findChildren<QWidget *>(QStringLiteral("queryRow"), Qt::FindDirectChildrenOnly);
}

// A row that opens on a click anywhere on it, or on Enter; Up and Down move between rows.
class ClickableRow : public QFrame {
public:
    explicit ClickableRow(std::function<void()> onClick) : _onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("queryRow"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setStyleSheet(QStringLiteral("QFrame#queryRow { border: 1px solid transparent; border-radius: 6px; }"
                                     "QFrame#queryRow:focus { border-color: palette(highlight); }"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent *) override { _onClick(); }
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            _onClick();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            const QList<QWidget *> rows = rowsOf(parentWidget());
            const qsizetype next = rows.indexOf(this) + (event->key() == Qt::Key_Down ? 1 : -1);
            if (next >= 0 && next < rows.size())
                focusInList(rows[next]);
            return;
        }
        default:
            QFrame::keyPressEvent(event);
        }
    }

private:
    std::function<void()> _onClick;
};

// The keyboard starts on the first row, so Enter opens it at once.
void focusFirstRow(QVBoxLayout *rows)
{
    const QList<QWidget *> all = rowsOf(rows->parentWidget());
    if (!all.isEmpty())
        focusInList(all.first());
}

} // namespace

QCoro::Task<std::optional<QString>> promptQueryName(QWidget *parent, QString suggestion, QString title)
{
    QPointer<QDialog> dialog = new QDialog(parent);
    QVBoxLayout *column = makeDialogColumn(dialog, title, 420);
    auto *name = new QLineEdit(suggestion);
    name->setObjectName(QStringLiteral("queryName"));
    name->setMaxLength(100);
    name->setPlaceholderText(l10n().queryName());
    column->addWidget(name);
    QPushButton *save = makePrimaryButton(l10n().save());
    auto accept = [dialog, name] {
        if (!name->text().trimmed().isEmpty())
            dialog->accept();
    };
    QObject::connect(save, &QPushButton::clicked, dialog, accept);
    QObject::connect(name, &QLineEdit::returnPressed, dialog, accept);
    column->addLayout(makeFooter(dialog, nullptr, {save}));
    name->selectAll();
    name->setFocus();
    const int outcome = co_await dialogOutcome(dialog);
    std::optional<QString> result;
    if (dialog) {
        if (outcome == QDialog::Accepted)
            result = name->text().trimmed();
        dialog->deleteLater();
    }
    co_return result;
}

SavedQueriesDialog::SavedQueriesDialog(DatabaseSavedQueries &queries, QWidget *parent)
    : QDialog(parent)
    , _queries(queries)
{
    QVBoxLayout *column = makeClosableDialogColumn(this, l10n().savedQueries(), 700,
                                                   lineIcon(LineIcon::List, palette().color(QPalette::WindowText)));
    setFixedHeight(460);
    _rows = scrolledRows(column);
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    QPushButton *close = makeOutlinedButton(plainLabel(l10n().close()));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    column->addLayout(footer);
    connect(&queries, &DatabaseSavedQueries::changed, this, &SavedQueriesDialog::refresh);
    refresh();
}

void SavedQueriesDialog::refresh()
{
    clearRows(_rows);
    if (_queries.savedQueries().isEmpty()) {
        _rows->addWidget(placeholder(l10n().savedQueriesEmpty()), 1);
        return;
    }
    for (const DatabaseSavedQuery &query : _queries.savedQueries()) {
        auto *row = new ClickableRow([this, query] {
            accept();
            _queries.openSavedQuery(query);
        });
        auto *line = new QHBoxLayout(row);
        auto *texts = new QVBoxLayout;
        auto *name = new QLabel;
        name->setTextFormat(Qt::PlainText);
        name->setText(query.name);
        QLabel *detail = smallText(oneLine(query.sql) + QLatin1Char('\n') +
                                   l10n().savedQueryUpdatedAt(ExportSchedulesDialog::formatDateTime(query.updatedAt)));
        detail->setWordWrap(true);
        detail->setMaximumHeight(3 * detail->fontMetrics().lineSpacing() + 4);
        texts->addWidget(name);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        auto *actions = new QToolButton;
        actions->setObjectName(QStringLiteral("queryActions"));
        actions->setAutoRaise(true);
        actions->setToolTip(l10n().queryActions());
        actions->setIcon(lineIcon(LineIcon::MoreVertical, palette().color(QPalette::PlaceholderText), 16));
        actions->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(actions);
        const QString id = query.id;
        menu->addAction(plainLabel(l10n().rename()), this,
                        [this, id] { detach(_queries.rename(id), QStringLiteral("database"), QStringLiteral("renameSavedQuery")); });
        menu->addAction(plainLabel(l10n().delete_()), this,
                        [this, id] { detach(_queries.remove(id), QStringLiteral("database"), QStringLiteral("deleteSavedQuery")); });
        actions->setMenu(menu);
        line->addWidget(actions);
        _rows->addWidget(row);
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        _rows->addWidget(divider);
    }
    _rows->addStretch(1);
    focusFirstRow(_rows);
}

QueryHistoryDialog::QueryHistoryDialog(DatabaseSavedQueries &queries, QWidget *parent)
    : QDialog(parent)
    , _queries(queries)
{
    QVBoxLayout *column = makeClosableDialogColumn(this, l10n().queryHistory(), 680,
                                                   lineIcon(LineIcon::Activity, palette().color(QPalette::WindowText)));
    setFixedHeight(460);
    _rows = scrolledRows(column);
    auto *footer = new QHBoxLayout;
    _clear = makeOutlinedButton(plainLabel(l10n().clearHistory()));
    _clear->setObjectName(QStringLiteral("clearHistory"));
    _clear->setAutoDefault(false);
    QPointer<QueryHistoryDialog> self = this;
    connect(_clear, &QPushButton::clicked, this, [this, self] {
        auto clear = [](QPointer<QueryHistoryDialog> dialog, DatabaseSavedQueries &queries) -> QCoro::Task<> {
            const bool cleared = co_await queries.clearHistory();
            if (cleared && dialog)
                dialog->accept();
        };
        detach(clear(self, _queries), QStringLiteral("database"), QStringLiteral("clearQueryHistory"));
    });
    footer->addWidget(_clear);
    footer->addStretch(1);
    QPushButton *close = makeOutlinedButton(plainLabel(l10n().close()));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    column->addLayout(footer);
    connect(&queries, &DatabaseSavedQueries::changed, this, &QueryHistoryDialog::refresh);
    refresh();
}

void QueryHistoryDialog::refresh()
{
    clearRows(_rows);
    _clear->setEnabled(!_queries.history().isEmpty());
    if (_queries.history().isEmpty()) {
        _rows->addWidget(placeholder(l10n().executedQueriesPlaceholder()), 1);
        return;
    }
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const DatabaseHistoryEntry &entry : _queries.history()) {
        QPointer<QueryHistoryDialog> self = this;
        auto *row = new ClickableRow([this, self, entry] {
            auto reopen = [](QPointer<QueryHistoryDialog> dialog, DatabaseSavedQueries &queries,
                             DatabaseHistoryEntry entry) -> QCoro::Task<> {
                const bool reopened = co_await queries.reopen(entry);
                if (reopened && dialog)
                    dialog->accept();
            };
            detach(reopen(self, _queries, entry), QStringLiteral("database"), QStringLiteral("reopenHistory"));
        });
        const DatabaseQueryHistoryRecord &record = entry.record;
        auto *line = new QHBoxLayout(row);
        auto *mark = new QLabel;
        mark->setPixmap(lineIcon(record.succeeded ? LineIcon::CheckCircle : LineIcon::Warning,
                                 record.succeeded ? QColor(QStringLiteral("#22C55E")) : brand::kRed, 16)
                            .pixmap(16, 16));
        line->addWidget(mark, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        auto *sql = new QLabel;
        sql->setTextFormat(Qt::PlainText);
        sql->setFont(mono);
        sql->setText(QFontMetrics(mono).elidedText(oneLine(record.sql), Qt::ElideRight, 560));
        texts->addWidget(sql);
        texts->addWidget(smallText(record.tabTitle + QStringLiteral(" • ") +
                                   ExportSchedulesDialog::formatDateTime(record.executedAt.toLocalTime()) +
                                   l10n().historyRecordSummary(record.rowCount, record.affectedRows, record.elapsedMs)));
        line->addLayout(texts, 1);
        _rows->addWidget(row);
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        _rows->addWidget(divider);
    }
    _rows->addStretch(1);
    focusFirstRow(_rows);
}
