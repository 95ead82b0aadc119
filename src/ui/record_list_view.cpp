#include "ui/record_list_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

RecordListView::RecordListView(QWidget *parent)
    : QListView(parent), _model(new RecordListModel(this)), _delegate(new RecordDelegate(this))
{
    setObjectName(QStringLiteral("recordList"));
    setModel(_model);
    setItemDelegate(_delegate);
    // One flow for both forms: rows and headers are as wide as the view, so each stands
    // on its own line, and cards wrap between them.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(12, 8, 12, 8);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

void RecordListView::setGrid(bool grid, QSize cardSize)
{
    if (_delegate->grid() == grid && _delegate->cardSize() == cardSize)
        return;
    _delegate->setGrid(grid);
    _delegate->setCardSize(cardSize);
    doItemsLayout();
    viewport()->update();
}

void RecordListView::setMarkPainter(RecordMarkPainter painter)
{
    _delegate->setMarkPainter(std::move(painter));
}

QModelIndex RecordListView::indexOf(const QString &key) const
{
    const int row = _model->rowOf(key);
    return row < 0 ? QModelIndex() : _model->index(row);
}

RecordDelegate::Parts RecordListView::partsOf(const QString &key) const
{
    const QModelIndex index = indexOf(key);
    if (!index.isValid())
        return {};
    return _delegate->parts(_model->entry(index.row()), visualRect(index));
}

void RecordListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    const RecordEntry &entry = _model->entry(index.row());
    const RecordDelegate::Parts parts = _delegate->parts(entry, visualRect(index));
    const QPoint at = event->position().toPoint();
    if (entry.hasMenu && parts.more.contains(at)) {
        setCurrentIndex(index);
        requestMenu(index, viewport()->mapToGlobal(parts.more.bottomLeft()));
        return;
    }
    if (entry.action && parts.action.contains(at)) {
        setCurrentIndex(index);
        if (entry.action->enabled)
            emit actionTriggered(entry.key);
        return;
    }
    QListView::mousePressEvent(event);
    if (entry.kind == RecordEntry::Kind::Group)
        emit groupToggled(entry.key);
}

void RecordListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton) {
        QListView::mouseDoubleClickEvent(event);
        return;
    }
    // The second press of a double click: a group toggles again, a record opens.
    const RecordEntry &entry = _model->entry(index.row());
    const RecordDelegate::Parts parts = _delegate->parts(entry, visualRect(index));
    const QPoint at = event->position().toPoint();
    if (parts.more.contains(at) || parts.action.contains(at))
        return;
    if (entry.kind == RecordEntry::Kind::Group)
        emit groupToggled(entry.key);
    else if (entry.isRecord())
        emit recordActivated(entry.key);
}

void RecordListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const bool menuKey = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (!current.isValid() || !(menuKey || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                                || event->key() == Qt::Key_Space)) {
        QListView::keyPressEvent(event);
        return;
    }
    const RecordEntry &entry = _model->entry(current.row());
    if (menuKey)
        requestMenu(current, std::nullopt);
    else if (entry.kind == RecordEntry::Kind::Group)
        emit groupToggled(entry.key);
    else if (entry.isRecord() && event->key() != Qt::Key_Space)
        emit recordActivated(entry.key);
    else
        QListView::keyPressEvent(event);
}

void RecordListView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        requestMenu(currentIndex(), std::nullopt);
        return;
    }
    requestMenu(indexAt(event->pos()), event->globalPos());
}

void RecordListView::requestMenu(const QModelIndex &index, std::optional<QPoint> globalPosition)
{
    if (!index.isValid())
        return;
    const RecordEntry &entry = _model->entry(index.row());
    if (!entry.hasMenu)
        return;
    setCurrentIndex(index);
    // From the keyboard: below the row (or the card's button), where the focus is.
    if (!globalPosition) {
        const QRect more = _delegate->parts(entry, visualRect(index)).more;
        globalPosition = viewport()->mapToGlobal(more.isValid() ? more.bottomLeft() : visualRect(index).bottomLeft());
    }
    emit menuRequested(entry.key, *globalPosition);
}

void RecordListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // QListView lays every row out again on any change, and so repaints the whole viewport.
    // An entry's size follows its kind alone, which a changed entry keeps (the model
    // replaces an entry whose kind changes): repainting the changed rows is enough.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void RecordListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Rows and headers follow the width, and rows change form at 768: at once, not later.
    executeDelayedItemsLayout();
    doItemsLayout();
}
