/*
 * A fixed-height row of four labels that holds no state of its own beyond their texts. The engine
 * name is set once in the constructor, while showState rewrites the connection, limit and summary
 * from its arguments on each call. The caller therefore has to call it again whenever one of those
 * inputs changes.
 */
#include "features/database_workspace/screen/database_status_bar.h"

#include "features/database_workspace/query/database_query_execution.h"
#include "l10n/localization_scope.h"

#include <QHBoxLayout>
#include <QLabel>

DatabaseStatusBar::DatabaseStatusBar(DatabaseEngine engine, QWidget *parent)
    : QWidget(parent), _connection(new QLabel(this)), _engine(new QLabel(this)), _summary(new QLabel(this)),
      _limit(new QLabel(this))
{
    // Plain text keeps Qt from guessing the format, so characters such as < in a label are shown
    // as they are and not read as markup.
    for (QLabel *label : {_connection, _engine, _summary, _limit})
        label->setTextFormat(Qt::PlainText);
    _engine->setText(database_engine::label(engine));
    _summary->setObjectName(QStringLiteral("resultSummary"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->addWidget(_connection);
    row->addSpacing(12);
    row->addWidget(_engine);
    // The stretch takes the spare width, which holds connection and engine at the left and summary
    // and limit at the right.
    row->addStretch(1);
    row->addWidget(_summary);
    row->addSpacing(12);
    row->addWidget(_limit);
    setFixedHeight(25);
}

// The execution may be null, which leaves the summary empty unless something is running. One that
// has not failed must carry a result, because the later branches dereference it.
void DatabaseStatusBar::showState(bool connected, bool running, int rowLimit, const DatabaseQueryExecution *execution)
{
    _connection->setText(QStringLiteral("● ") + (connected ? l10n().connected() : l10n().disconnected()));
    // Text on the light page takes the darker shades: the dot's green on white is hard to read.
    const bool light = palette().color(QPalette::Window).lightness() > 128;
    const QString good = light ? QStringLiteral("#15803d") : QStringLiteral("#22c55e");
    const QString bad = light ? QStringLiteral("#b91c1c") : QStringLiteral("#ef4444");
    _connection->setStyleSheet(QStringLiteral("color:%1;").arg(connected ? good : bad));
    // A limit of zero or less means no limit and shows as ∞, while 500 shows as 500.
    _limit->setText(l10n().limitLabel() + QLatin1Char(' ')
                    + (rowLimit > 0 ? QString::number(rowLimit) : QStringLiteral("∞")));
    // Clears the red left by an earlier failed or cancelled run; only those two branches set it
    // again.
    _summary->setStyleSheet(QString());
    // Running is tested first, so the outcome of an earlier execution is not shown while a new one
    // is under way.
    if (running) {
        _summary->setText(l10n().executing());
    } else if (execution && execution->failed()) {
        _summary->setText(l10n().executionFailed());
        _summary->setStyleSheet(QStringLiteral("color:%1;").arg(bad));
    } else if (execution && execution->cancelled()) {
        _summary->setText(l10n().cancelledPartialRows(QString::number(execution->result->rows.size())));
        _summary->setStyleSheet(QStringLiteral("color:%1;").arg(bad));
    } else if (execution) {
        const DatabaseQueryResult &result = *execution->result;
        // The elapsed count is divided by 1000 to give milliseconds, so a count of 12000 shows as
        // 12.
        _summary->setText(l10n().rowsCount(result.rows.size()) + QStringLiteral("   ")
                          + l10n().affectedCount(QString::number(result.affectedRows)) + QStringLiteral("   ")
                          + l10n().elapsedMilliseconds(result.elapsed.count() / 1000));
    } else {
        _summary->clear();
    }
}
