/*
 * Shows one side of the SFTP browser: a toolbar, a path field, a filter and a table of entries
 * with check boxes. The pane does no file work; clicks, typed paths and drops leave it as signals,
 * and results come in through showEntries, showError or showLoading. showEntries stores the
 * listing, and render rebuilds the table from that listing, the filter and the selection. Checked
 * entries are kept by name in _selected, apart from the table items, so the selection outlives a
 * rebuild. Drags carry a side and a name, and a pane takes only those of the other side.
 */
#include "widgets/panels/sftp_browser/sftp_pane.h"

#include "l10n/app_localizations_ext.h"
#include "services/sftp/sftp_format.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// startDrag writes this type and accepts() looks for it, so both ends of a drag depend on the same
// string.
const char *const SftpPane::kDragType = "application/x-tarvex-sftp-entry";

namespace {

// The values are column indexes, so their order must match the header labels set in the
// constructor.
enum Column { NameColumn, SizeColumn, DateColumn };

// These words form the first line of the drag payload and are compared again in accepts(), so they
// must not be translated.
QString sideText(SftpPane::Side side)
{
    return side == SftpPane::Side::Local ? QStringLiteral("local") : QStringLiteral("remote");
}

// Rows can be dragged; the payload names the pane and the entry.
class EntryTable : public QTreeWidget {
public:
    EntryTable(SftpPane::Side side, QWidget *parent) : QTreeWidget(parent), _side(side) {}

protected:
    // Drags the current row, whether or not it is checked. The parent row is left out because it
    // names no entry that could be transferred.
    void startDrag(Qt::DropActions) override
    {
        QTreeWidgetItem *item = currentItem();
        if (!item || item->text(NameColumn) == QLatin1String(".."))
            return;
        auto *data = new QMimeData;
        // The side comes first, so a line break inside a file name survives: the reader cuts at
        // the first break only, and "remote\na\nb" gives the side "remote" and the name "a\nb".
        data->setData(QString::fromLatin1(SftpPane::kDragType), (sideText(_side) + QLatin1Char('\n') + item->data(NameColumn, Qt::UserRole).toString()).toUtf8());
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    SftpPane::Side _side;
};

} // namespace

SftpPane::SftpPane(Side side, QWidget *parent) : QWidget(parent), _side(side)
{
    setObjectName(side == Side::Local ? QStringLiteral("localPane") : QStringLiteral("remotePane"));
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 6);
    layout->setSpacing(6);
    _title = new QLabel;
    _title->setTextFormat(Qt::PlainText);
    _title->setStyleSheet(QStringLiteral("font-weight: 600; letter-spacing: 1px;"));
    layout->addWidget(_title);

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(2);
    // Each call appends one button and ties its click to a signal of the pane, so the order of the
    // calls is the order on screen.
    const auto tool = [&](const QString &glyph, void (SftpPane::*signal)()) {
        auto *button = new QToolButton(this);
        button->setText(glyph);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, signal);
        toolbar->addWidget(button);
        return button;
    };
    QToolButton *up = tool(QStringLiteral("↑"), &SftpPane::goUp);
    _back = tool(QStringLiteral("←"), &SftpPane::back);
    _forward = tool(QStringLiteral("→"), &SftpPane::forward);
    QToolButton *refreshButton = tool(QStringLiteral("⟳"), &SftpPane::refresh);
    // Only the remote side has a connection to renew. On the local side the pointer stays null,
    // which the tooltip code checks.
    QToolButton *reconnectButton = side == Side::Remote ? tool(QStringLiteral("⚡"), &SftpPane::reconnect) : nullptr;
    QToolButton *folder = tool(QStringLiteral("＋"), &SftpPane::newFolder);
    _hidden = tool(QStringLiteral("◌"), &SftpPane::toggleHidden);
    _transferSelected = tool(side == Side::Local ? QStringLiteral("⇧") : QStringLiteral("⇩"), &SftpPane::transferSelected);
    _deleteSelected = tool(QString(), &SftpPane::deleteSelected);
    _deleteSelected->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    _pathField = new QLineEdit;
    _pathField->setObjectName(QStringLiteral("pathField"));
    _pathField->setFont(QFont(QStringLiteral("monospace")));
    toolbar->addWidget(_pathField, 1);
    _filter = new QLineEdit;
    _filter->setObjectName(QStringLiteral("filterField"));
    _filter->setFixedWidth(150);
    toolbar->addWidget(_filter);
    layout->addLayout(toolbar);
    // The button pointers are captured by value, so the lambda does not need the constructor's
    // local variables to exist when it runs.
    followLocale(this, [=, this] {
        up->setToolTip(l10n().goUp());
        _back->setToolTip(l10n().back());
        _forward->setToolTip(l10n().forward());
        refreshButton->setToolTip(l10n().refresh());
        if (reconnectButton)
            reconnectButton->setToolTip(l10n().reconnect());
        folder->setToolTip(l10n().newFolder());
        _deleteSelected->setToolTip(l10n().deleteSelected());
        _transferSelected->setToolTip(side == Side::Local ? QStringLiteral("Upload selected") : QStringLiteral("Download selected"));
        _filter->setPlaceholderText(l10n().filter());
    });
    // Enter only announces the typed path; _path itself changes when showEntries brings a listing.
    connect(_pathField, &QLineEdit::returnPressed, this, [this] { emit pathSubmitted(_pathField->text()); });
    connect(_filter, &QLineEdit::textChanged, this, [this] { render(); });

    _stack = new QStackedWidget;
    _message = new QLabel;
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setTextFormat(Qt::PlainText);
    _table = new EntryTable(side, this);
    _table->setObjectName(QStringLiteral("entryTable"));
    _table->setColumnCount(3);
    _table->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Modified")});
    _table->setRootIsDecorated(false);
    _table->setUniformRowHeights(true);
    _table->setDragEnabled(true);
    // The check boxes carry the selection, so row selection is off. Dragging uses the current
    // item, which Qt tracks separately.
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setContextMenuPolicy(Qt::CustomContextMenu);
    _table->header()->setStretchLastSection(false);
    _table->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    _table->header()->resizeSection(SizeColumn, 80);
    _table->header()->resizeSection(DateColumn, 130);
    _stack->addWidget(_message);
    _stack->addWidget(_table);
    layout->addWidget(_stack, 1);
    _count = new QLabel;
    _count->setStyleSheet(QStringLiteral("font-size: 11px;"));
    layout->addWidget(_count);

    connect(_table, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        // Filling a row in render() fires this signal too. Without the flag, the first setData on
        // a new, still unchecked row would remove its name from _selected before its check state
        // is restored.
        if (_rendering || column != NameColumn)
            return;
        const QString name = item->data(NameColumn, Qt::UserRole).toString();
        if (item->checkState(NameColumn) == Qt::Checked)
            _selected.insert(name);
        else
            _selected.remove(name);
        _deleteSelected->setVisible(!_selected.isEmpty());
        _transferSelected->setVisible(!_selected.isEmpty());
    });
    // The row stores just the name, so the entry is looked up again to learn whether it is a
    // folder; a double click on a file does nothing.
    connect(_table, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        const QString name = item->data(NameColumn, Qt::UserRole).toString();
        for (const SftpFileEntry &entry : std::as_const(_entries)) {
            if (entry.name == name && entry.isDir)
                emit openFolder(name);
        }
    });
    // The position arrives in viewport coordinates, as itemAt expects, and is sent on as a global
    // one for placing a menu. Empty space and the parent row give no menu.
    connect(_table, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        QTreeWidgetItem *item = _table->itemAt(position);
        if (!item)
            return;
        const QString name = item->data(NameColumn, Qt::UserRole).toString();
        for (const SftpFileEntry &entry : std::as_const(_entries)) {
            if (entry.name == name && !entry.isParent())
                emit contextMenu(entry, _table->viewport()->mapToGlobal(position));
        }
    });
    showLoading();
}

void SftpPane::setTitle(const QString &title)
{
    _title->setText(title);
}

void SftpPane::showLoading()
{
    // Errors use the same label, so a red style left by one has to be cleared.
    _message->setStyleSheet(QString());
    _message->setText(QStringLiteral("…"));
    _stack->setCurrentWidget(_message);
}

void SftpPane::showError(const QString &message)
{
    _message->setStyleSheet(QStringLiteral("color: #EF4444;"));
    _message->setText(message);
    _stack->setCurrentWidget(_message);
}

// Takes over a new listing. Another path drops the selection, while a refresh of the same path
// keeps the names that still exist: with a and b checked and a listing of a and c, only a stays
// checked.
void SftpPane::showEntries(const QString &path, const QList<SftpFileEntry> &entries)
{
    if (path != _path)
        _selected.clear();
    _path = path;
    _entries = entries;
    QSet<QString> kept;
    for (const SftpFileEntry &entry : entries) {
        if (_selected.contains(entry.name))
            kept.insert(entry.name);
    }
    _selected = kept;
    _pathField->setText(path);
    // render() reads the entries and the selection, so both must be final before this call.
    render();
    _stack->setCurrentWidget(_table);
}

// Rebuilds all rows. The filter narrows what is shown but not what is selected: a checked entry
// that is filtered out stays in _selected, and selectedEntries() still returns it.
void SftpPane::render()
{
    _rendering = true;
    _table->clear();
    int count = 0;
    for (const SftpFileEntry &entry : filterSftpEntries(_entries, _filter->text())) {
        auto *item = new QTreeWidgetItem(_table);
        item->setData(NameColumn, Qt::UserRole, entry.name);
        item->setText(NameColumn, entry.name);
        item->setIcon(NameColumn, style()->standardIcon(entry.isDir ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
        item->setText(SizeColumn, entry.isDir ? QStringLiteral("—") : formatSftpSize(entry.size));
        item->setText(DateColumn, entry.isParent() ? QString() : formatSftpDate(entry.modified));
        item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(DateColumn, Qt::AlignRight | Qt::AlignVCenter);
        // Without a check state the parent row shows no box, so it cannot enter the selection by a
        // click.
        if (!entry.isParent()) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
            item->setCheckState(NameColumn, _selected.contains(entry.name) ? Qt::Checked : Qt::Unchecked);
            if (_selected.contains(entry.name)) {
                for (int column = 0; column < 3; ++column)
                    item->setBackground(column, QColor(0x63, 0x66, 0xF1, 31));
            }
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
        }
    }
    // Counts the whole listing, not the filtered rows: ".." and three files read "3 items" even
    // when the filter shows one.
    for (const SftpFileEntry &entry : std::as_const(_entries))
        count += entry.isParent() ? 0 : 1;
    _count->setText(QStringLiteral("%1 items").arg(count));
    _deleteSelected->setVisible(!_selected.isEmpty());
    _transferSelected->setVisible(!_selected.isEmpty());
    _rendering = false;
}

void SftpPane::setHistory(bool canGoBack, bool canGoForward)
{
    _back->setEnabled(canGoBack);
    _forward->setEnabled(canGoForward);
}

void SftpPane::setHiddenShown(bool shown)
{
    _hidden->setToolTip(shown ? QStringLiteral("Hide hidden files") : QStringLiteral("Show hidden files"));
}

// The result follows the order of the listing, not the order of checking, because _selected is an
// unordered set.
QList<SftpFileEntry> SftpPane::selectedEntries() const
{
    QList<SftpFileEntry> selected;
    for (const SftpFileEntry &entry : _entries) {
        if (!entry.isParent() && _selected.contains(entry.name))
            selected.append(entry);
    }
    return selected;
}

void SftpPane::clearSelection()
{
    _selected.clear();
    render();
}

// The side is the payload's first line. For "local\nnotes.txt" the remote pane accepts and the
// local pane refuses.
bool SftpPane::accepts(const QMimeData *data) const
{
    if (!data || !data->hasFormat(QString::fromLatin1(kDragType)))
        return false;
    const QString from = QString::fromUtf8(data->data(QString::fromLatin1(kDragType))).section(QLatin1Char('\n'), 0, 0);
    return from != sideText(_side);
}

void SftpPane::setDropHighlight(bool on)
{
    // The rule names the pane's object, so the child widgets get no border of their own. An empty
    // style sheet removes it.
    setStyleSheet(on ? QStringLiteral("#%1 { border: 2px solid #6366F1; }").arg(objectName()) : QString());
}

void SftpPane::dragEnterEvent(QDragEnterEvent *event)
{
    if (!accepts(event->mimeData()))
        return;
    setDropHighlight(true);
    event->acceptProposedAction();
}

void SftpPane::dragLeaveEvent(QDragLeaveEvent *)
{
    setDropHighlight(false);
}

void SftpPane::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event after a drop, so the highlight has to be removed here too, even when
    // the drop is then refused.
    setDropHighlight(false);
    if (!accepts(event->mimeData()))
        return;
    event->acceptProposedAction();
    // Everything after the first line break is the name, so "local\nnotes.txt" is announced as
    // "notes.txt".
    emit dropped(QString::fromUtf8(event->mimeData()->data(QString::fromLatin1(kDragType))).section(QLatin1Char('\n'), 1));
}
