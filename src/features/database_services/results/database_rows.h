#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class DbRowBatch;

// The cells of a result kept compactly: each row's cells in one stretch of a text block,
// a length byte per cell (the length, NULL, "true", "false", or "longer", kept aside)
// followed by the cells' UTF-8 text, and where every sixteenth row starts. A row holds as many cells as were appended to it,
// which need not be the number of columns. Rows are only ever appended and nothing written
// moves; a copy shares the rows it has with the original, so a copy taken while rows stream
// in costs nothing and stays as it was.
class DatabaseRows {
public:
    using Cell = std::optional<QString>;

    DatabaseRows();

    int size() const { return _rows; }
    bool isEmpty() const { return _rows == 0; }
    int cellCount(int row) const;
    bool isNull(int row, int column) const;
    // The cell's text; empty for NULL and for a position past the row's end.
    QString text(int row, int column) const;
    // The same as UTF-8, without a copy; valid until rows are appended.
    QByteArrayView utf8(int row, int column) const;
    // Absent for NULL and for a position past the row's end.
    Cell cell(int row, int column) const;
    QList<Cell> row(int row) const;

    void appendRow(const QList<Cell> &cells);
    // Rows [0, count) of a batch, each cell in its text form. Throws StateError when the
    // text outgrows 4 GiB.
    void appendBatch(const DbRowBatch &batch, int count);

    bool operator==(const DatabaseRows &other) const;

private:
    struct Store;
    struct Span {
        QByteArrayView text;
        bool null = true;
    };

    qsizetype firstCell(int row) const;
    Span span(int row, int column) const;
    // Makes this copy the only one that appends to its store.
    Store &appendable();
    void finishRow(qsizetype cells);

    std::shared_ptr<Store> _store;
    int _rows = 0;
};
