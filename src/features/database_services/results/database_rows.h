#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// The cells of a result kept compactly: every cell's text in one buffer, one end offset per
// cell (its top bit marks SQL NULL) and one cell end per row. A row holds as many cells as
// were appended to it, which need not be the number of columns.
class DatabaseRows {
public:
    using Cell = std::optional<QString>;

    int size() const { return int(_rowEnds.size()); }
    bool isEmpty() const { return _rowEnds.isEmpty(); }
    int cellCount(int row) const;
    bool isNull(int row, int column) const;
    // The cell's text without a copy; empty for NULL and for a position past the row's end.
    QStringView text(int row, int column) const;
    // Absent for NULL and for a position past the row's end.
    Cell cell(int row, int column) const;
    QList<Cell> row(int row) const;

    void appendRow(const QList<Cell> &cells);
    // Row by row: cells appended after beginRow() belong to it.
    void beginRow();
    void appendCell(const Cell &cell);
    void appendCell(QStringView text);
    void appendNull();
    void reserve(int rows, int cells, qsizetype characters);

    bool operator==(const DatabaseRows &other) const = default;

private:
    int cellIndex(int row, int column) const;

    static constexpr quint32 kNullBit = 0x80000000u;
    QString _text;
    QList<quint32> _cellEnds;
    QList<quint32> _rowEnds;
};
