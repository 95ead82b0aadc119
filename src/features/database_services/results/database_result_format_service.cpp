/*
 * Renders a query result as tab-separated text, JSON or a Markdown table. encode() picks the
 * writer, and each writer builds its lines or objects in memory and joins them, with no trailing
 * newline. Cell text is escaped by the helper that belongs to the format. The writers treat NULL
 * differently: JSON has null, Markdown prints the word NULL, and the tab-separated form does not
 * mark it.
 */
#include "features/database_services/results/database_result_format_service.h"

#include <QStringList>

namespace {

// A spreadsheet reads a leading = + - @ as a formula.
QString spreadsheetCell(QStringView text)
{
    QString cell = text.toString();
    // Applies to negative numbers as well: -5 is written as '-5. It runs before the quoting below,
    // so the apostrophe ends up inside the quotes.
    if (!cell.isEmpty() && QStringLiteral("=+-@").contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    // A tab or line break would otherwise split the cell. Inner quotes are doubled: a"b becomes
    // "a""b".
    if (cell.contains(QLatin1Char('\t')) || cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\r')) ||
        cell.contains(QLatin1Char('\n')))
        return QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return cell;
}

QString tsvText(const DatabaseQueryResult &result)
{
    QStringList lines;
    QStringList header;
    for (const DatabaseResultColumn &column : result.columns)
        header.append(spreadsheetCell(column.name));
    lines.append(header.join(QLatin1Char('\t')));
    for (int row = 0; row < result.rows.size(); ++row) {
        QStringList cells;
        // Uses the row's own cell count, so a row can be shorter or longer than the header line.
        for (int column = 0; column < result.rows.cellCount(row); ++column)
            cells.append(spreadsheetCell(result.rows.text(row, column)));
        lines.append(cells.join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n'));
}

QString formatJsonString(QStringView text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\b':
            out += QStringLiteral("\\b");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\f':
            out += QStringLiteral("\\f");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString jsonText(const DatabaseQueryResult &result)
{
    if (result.rows.isEmpty())
        return QStringLiteral("[]");
    // A repeated name keeps its first place and the last value.
    QStringList keys;
    // Runs parallel to keys and holds the column each key is read from. Columns id, name, id give
    // keys id, name and sources 2, 1.
    QList<int> sourceOf;
    for (int column = 0; column < result.columns.size(); ++column) {
        const qsizetype at = keys.indexOf(result.columns.at(column).name);
        if (at >= 0) {
            sourceOf[at] = column;
        } else {
            keys.append(result.columns.at(column).name);
            sourceOf.append(column);
        }
    }
    QStringList objects;
    for (int row = 0; row < result.rows.size(); ++row) {
        // Rows without columns still count, so each one yields an empty object.
        if (keys.isEmpty()) {
            objects.append(QStringLiteral("  {}"));
            continue;
        }
        QStringList members;
        for (int key = 0; key < keys.size(); ++key) {
            const int column = sourceOf.at(key);
            // Values are written as JSON strings whatever the column type, so 5 becomes "5". A
            // column the row does not reach is handled like NULL.
            members.append(QStringLiteral("    ") + formatJsonString(keys.at(key)) + QStringLiteral(": ") +
                           (result.rows.isNull(row, column) ? QStringLiteral("null")
                                                            : formatJsonString(result.rows.text(row, column))));
        }
        objects.append(QStringLiteral("  {\n") + members.join(QStringLiteral(",\n")) + QStringLiteral("\n  }"));
    }
    return QStringLiteral("[\n") + objects.join(QStringLiteral(",\n")) + QStringLiteral("\n]");
}

QString markdownCell(bool null, QStringView text)
{
    if (null)
        return QStringLiteral("NULL");
    QString cell = text.toString();
    // Must precede the pipe step, or the backslash added there would be doubled and the pipe would
    // split the cell again.
    cell.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    cell.replace(QLatin1Char('|'), QStringLiteral("\\|"));
    // The pair is replaced before the single line feed; otherwise its carriage return would stay
    // behind in front of the <br>.
    cell.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    cell.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return cell;
}

QString markdownLine(const QStringList &cells)
{
    return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

QString markdownText(const DatabaseQueryResult &result)
{
    QStringList header;
    QStringList separator;
    for (const DatabaseResultColumn &column : result.columns) {
        header.append(markdownCell(false, column.name));
        separator.append(QStringLiteral("---"));
    }
    // Markdown needs the dashed line right after the header to recognise a table, so both are
    // written even when there are no rows.
    QStringList lines = {markdownLine(header), markdownLine(separator)};
    for (int row = 0; row < result.rows.size(); ++row) {
        QStringList cells;
        // Counts the result's columns rather than the row's cells, so every line has as many cells
        // as the header; missing ones print as NULL.
        for (int column = 0; column < result.columns.size(); ++column)
            cells.append(markdownCell(result.rows.isNull(row, column), result.rows.text(row, column)));
        lines.append(markdownLine(cells));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString DatabaseResultFormatService::encode(const DatabaseQueryResult &result, DatabaseResultFormat format) const
{
    switch (format) {
    case DatabaseResultFormat::tsv:
        return tsvText(result);
    case DatabaseResultFormat::json:
        return jsonText(result);
    case DatabaseResultFormat::markdown:
        return markdownText(result);
    }
    return {};
}
