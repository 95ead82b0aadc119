#pragma once

#include "ui/record_delegate.h"
#include "ui/record_list_model.h"

#include <QListView>

// A list of records as rows or wrapping cards, with group headers and notes across the
// whole width, over a RecordListModel: a change to one record repaints one row, and the
// scroll position, the current row and the selection stay. Rows take the focus; Enter or a
// double click opens a record, Enter, Space or a click toggles a group, the Menu key or
// Shift+F10 opens the current row's menu below it, and a click on a row's drawn "more"
// button or action button acts at once.
class RecordListView : public QListView {
    Q_OBJECT
public:
    explicit RecordListView(QWidget *parent = nullptr);

    RecordListModel &records() { return *_model; }
    RecordDelegate &delegate() { return *_delegate; }
    // Cards of the size (true) or rows (false); laid out again at once.
    void setGrid(bool grid, QSize cardSize = {180, 170});
    void setMarkPainter(RecordMarkPainter painter);
    QModelIndex indexOf(const QString &key) const;
    // The drawn parts of the row of the key, in viewport coordinates.
    RecordDelegate::Parts partsOf(const QString &key) const;

signals:
    void recordActivated(const QString &key);
    void groupToggled(const QString &key);
    void menuRequested(const QString &key, QPoint globalPosition);
    void actionTriggered(const QString &key);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = {}) override;

private:
    void requestMenu(const QModelIndex &index, std::optional<QPoint> globalPosition);

    // A child, so it outlives the view's own teardown.
    RecordListModel *_model;
    RecordDelegate *_delegate;
};
