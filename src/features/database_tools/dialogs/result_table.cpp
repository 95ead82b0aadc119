/*
 * Builds the widgets that stand for the outcome of a query: a filled grid for a result, a centred
 * label for a failure. Both belong to the given parent; without one, they get theirs when the
 * caller adds them to a layout or tab.
 */
#include "features/database_tools/dialogs/result_table.h"

#include "ui/status_text.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <algorithm>

QTableWidget *makeResultTable(const DatabaseQueryResult &result, QWidget *parent)
{
    // A default-constructed result is valid input and gives an empty grid.
    auto *table = new QTableWidget(result.rows.size(), int(result.columns.size()), parent);
    table->setObjectName(QStringLiteral("resultTable"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Read only: Tab moves on to the dialog's next control instead of from cell to cell.
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    QStringList titles;
    for (const DatabaseResultColumn &column : result.columns)
        titles.append(column.name);
    table->setHorizontalHeaderLabels(titles);
    for (int row = 0; row < result.rows.size(); ++row) {
        for (int column = 0; column < result.columns.size(); ++column) {
            const DatabaseRows::Cell cell = result.rows.cell(row, column);
            auto *item = new QTableWidgetItem(cell.value_or(QStringLiteral("NULL")));
            // The muted colour tells a real NULL from a cell whose text happens to be "NULL".
            if (!cell)
                item->setForeground(table->palette().color(QPalette::PlaceholderText));
            table->setItem(row, column, item);
        }
    }
    // Each column as wide as its title and values, so no title is cut; a long value is
    // elided past kMaxColumnWidth.
    constexpr int kMaxColumnWidth = 320;
    // Measured after the titles and items are in place. A column of 540 pixels is cut to 320, one
    // of 90 keeps its width; the last one still stretches over spare room.
    table->resizeColumnsToContents();
    for (int column = 0; column < table->columnCount(); ++column)
        table->setColumnWidth(column, std::min(table->columnWidth(column), kMaxColumnWidth));
    return table;
}

QWidget *makeFailureView(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("failureView"));
    // Keeps markup in a message from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, StatusText::errorColor());
    label->setPalette(palette);
    return label;
}
