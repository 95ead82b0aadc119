#include "features/sftp/sftp_pane.h"

#include "l10n/localization_scope.h"
#include "features/sftp/sftp_format.h"
#include "features/sftp/sftp_row_buttons.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMimeData>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

const char *const SftpPane::kDragType = "application/x-tarvex-sftp-entry";

namespace {

enum Column { NameColumn, SizeColumn, DateColumn, ButtonsColumn };

QString sideText(SftpPane::Side side)
{
    return side == SftpPane::Side::Local ? QStringLiteral("local") : QStringLiteral("remote");
}

// Rows can be dragged (the payload names the pane and the entry), a tap on a row toggles
// its selection, and the row's buttons act on their own entry.
class EntryTable : public QTreeWidget {
public:
    EntryTable(SftpPane::Side side, QWidget *parent) : QTreeWidget(parent), _side(side)
    {
        _buttons = new SftpRowButtonsDelegate(this);
        setItemDelegateForColumn(ButtonsColumn, _buttons);
        setMouseTracking(true);
    }

    std::function<void(QTreeWidgetItem *item, qsizetype button)> buttonPressed;
    std::function<void(QTreeWidgetItem *item)> tapped;
    std::function<void(QTreeWidgetItem *item, const QPoint &position)> menuAsked;

protected:
    void startDrag(Qt::DropActions) override
    {
        QTreeWidgetItem *item = currentItem();
        if (!item || item->text(NameColumn) == QLatin1String(".."))
            return;
        auto *data = new QMimeData;
        data->setData(QString::fromLatin1(SftpPane::kDragType), (sideText(_side) + QLatin1Char('\n') + item->data(NameColumn, Qt::UserRole).toString()).toUtf8());
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // A press on a button is the button's: the row's selection and drag stay as they are.
        _pressedOnButton = buttonUnder(event->position().toPoint()).second >= 0;
        if (_pressedOnButton) {
            event->accept();
            return;
        }
        QTreeWidget::mousePressEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // The release that ends a double click is no tap: the folder it opened may show
        // another entry under the pointer by then.
        _doubleClicked = true;
        QTreeWidget::mouseDoubleClickEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPoint point = event->position().toPoint();
        if (std::exchange(_doubleClicked, false)) {
            QTreeWidget::mouseReleaseEvent(event);
            return;
        }
        if (_pressedOnButton) {
            _pressedOnButton = false;
            const auto [item, button] = buttonUnder(point);
            if (item && button >= 0 && event->button() == Qt::LeftButton && buttonPressed)
                buttonPressed(item, button);
            event->accept();
            return;
        }
        QTreeWidgetItem *item = itemAt(point);
        const bool onCheckBox = item && checkBoxRect(item).contains(point);
        QTreeWidget::mouseReleaseEvent(event);
        // The check box toggles itself; anywhere else on the row a tap does the same.
        if (item && !onCheckBox && event->button() == Qt::LeftButton && tapped)
            tapped(item);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const auto [item, button] = buttonUnder(event->position().toPoint());
        _buttons->setHovered(item ? indexFromItem(item, ButtonsColumn) : QModelIndex(), button);
        viewport()->update();
        if (!_pressedOnButton)
            QTreeWidget::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent *event) override
    {
        _buttons->setHovered({}, -1);
        viewport()->update();
        QTreeWidget::leaveEvent(event);
    }

    bool viewportEvent(QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return QTreeWidget::viewportEvent(event);
        auto *help = static_cast<QHelpEvent *>(event);
        const auto [item, button] = buttonUnder(help->pos());
        if (item && button >= 0) {
            const QVariantList actions = item->data(ButtonsColumn, SftpRowButtonsDelegate::kActionsRole).toList();
            const QString text = sftp_row_buttons::tooltip(SftpRowAction(actions[button].toInt()), _side == SftpPane::Side::Remote);
            QToolTip::showText(help->globalPos(), text, viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // From the keyboard the menu opens under the current row.
        const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
        QTreeWidgetItem *item = keyboard ? currentItem() : itemAt(event->pos());
        if (!item || !menuAsked)
            return;
        menuAsked(item, keyboard ? visualItemRect(item).bottomLeft() + QPoint(24, 0) : event->pos());
        event->accept();
    }

private:
    std::pair<QTreeWidgetItem *, qsizetype> buttonUnder(const QPoint &point) const
    {
        QTreeWidgetItem *item = itemAt(point);
        if (!item)
            return {nullptr, -1};
        const QRect cell = visualRect(indexFromItem(item, ButtonsColumn));
        const qsizetype count = item->data(ButtonsColumn, SftpRowButtonsDelegate::kActionsRole).toList().size();
        return {item, sftp_row_buttons::buttonAt(cell, count, point)};
    }

    QRect checkBoxRect(QTreeWidgetItem *item) const
    {
        const QModelIndex index = indexFromItem(item, NameColumn);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    }

    SftpPane::Side _side;
    SftpRowButtonsDelegate *_buttons = nullptr;
    bool _pressedOnButton = false;
    bool _doubleClicked = false;
};

} // namespace

namespace {

QColor compareTint(SftpCompareState state)
{
    switch (state) {
    case SftpCompareState::OnlyHere:
        return QColor(0xF5, 0x9E, 0x0B, 41);
    case SftpCompareState::Newer:
        return QColor(0x51, 0xCF, 0x66, 41);
    case SftpCompareState::Older:
        return QColor(0x3B, 0x82, 0xF6, 36);
    case SftpCompareState::SizeMismatch:
    case SftpCompareState::TypeMismatch:
        return QColor(0xEF, 0x44, 0x44, 41);
    default:
        return QColor();
    }
}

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
    QToolButton *reconnectButton = side == Side::Remote ? tool(QStringLiteral("⚡"), &SftpPane::reconnect) : nullptr;
    _bookmark = tool(QStringLiteral("☆"), &SftpPane::toggleBookmark);
    _bookmark->setObjectName(QStringLiteral("toggleBookmark"));
    QToolButton *bookmarkList = tool(QStringLiteral("☰"), &SftpPane::showBookmarks);
    bookmarkList->setObjectName(QStringLiteral("bookmarks"));
    QToolButton *folder = tool(QStringLiteral("＋"), &SftpPane::newFolder);
    QToolButton *textFile = nullptr;
    QToolButton *uploadFileButton = nullptr;
    QToolButton *uploadFolderButton = nullptr;
    QToolButton *searchButton = nullptr;
    QList<QToolButton *> syncButtons;
    if (side == Side::Remote) {
        uploadFileButton = tool(QStringLiteral("⇪"), &SftpPane::uploadFiles);
        uploadFileButton->setObjectName(QStringLiteral("uploadFile"));
        uploadFolderButton = tool(QStringLiteral("⇪▭"), &SftpPane::uploadFolder);
        uploadFolderButton->setObjectName(QStringLiteral("uploadFolder"));
        textFile = tool(QStringLiteral("✎"), &SftpPane::createTextFile);
        textFile->setObjectName(QStringLiteral("createTextFile"));
        searchButton = tool(QStringLiteral("⌕"), &SftpPane::search);
        searchButton->setObjectName(QStringLiteral("remoteSearch"));
        syncButtons.append(tool(QStringLiteral("⇄"), &SftpPane::compare));
        const std::pair<const char *, std::pair<bool, bool>> syncs[] = {
            {"⇡", {true, false}}, {"⇣", {false, false}}, {"⤒", {true, true}}, {"⤓", {false, true}}};
        for (const auto &[glyph, how] : syncs) {
            auto *button = new QToolButton(this);
            button->setText(QString::fromUtf8(glyph));
            button->setAutoRaise(true);
            connect(button, &QToolButton::clicked, this, [this, how = how] { emit sync(how.first, how.second); });
            toolbar->addWidget(button);
            syncButtons.append(button);
        }
    }
    _hidden = tool(QStringLiteral("◌"), &SftpPane::toggleHidden);
    _transferSelected = tool(side == Side::Local ? QStringLiteral("⇧") : QStringLiteral("⇩"), &SftpPane::transferSelected);
    _deleteSelected = tool(QString(), &SftpPane::deleteSelected);
    _deleteSelected->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    _batchRename = tool(QStringLiteral("✎*"), &SftpPane::batchRename);
    _batchRename->setObjectName(QStringLiteral("batchRenameSelected"));
    toolbar->addStretch(1);
    layout->addLayout(toolbar);
    // The remote toolbar is long: the path gets a row of its own, so it stays readable.
    auto *fields = new QHBoxLayout;
    fields->setSpacing(6);
    _pathField = new QLineEdit;
    _pathField->setObjectName(QStringLiteral("pathField"));
    _pathField->setFont(QFont(QStringLiteral("monospace")));
    fields->addWidget(_pathField, 1);
    _filter = new QLineEdit;
    _filter->setObjectName(QStringLiteral("filterField"));
    _filter->setFixedWidth(150);
    fields->addWidget(_filter);
    layout->addLayout(fields);
    followLocale(this, [=, this] {
        up->setToolTip(l10n().goUp());
        _back->setToolTip(l10n().back());
        _forward->setToolTip(l10n().forward());
        refreshButton->setToolTip(l10n().refresh());
        if (reconnectButton)
            reconnectButton->setToolTip(l10n().reconnect());
        folder->setToolTip(l10n().newFolder());
        bookmarkList->setToolTip(l10n().bookmarks());
        _batchRename->setToolTip(l10n().batchRenameSelected());
        if (textFile) {
            uploadFileButton->setToolTip(l10n().uploadFile());
            uploadFolderButton->setToolTip(l10n().uploadFolder());
            textFile->setToolTip(l10n().createTextFile());
            searchButton->setToolTip(l10n().remoteSearch());
        }
        _deleteSelected->setToolTip(l10n().deleteSelected());
        _transferSelected->setToolTip(side == Side::Local ? l10n().uploadSelected() : l10n().downloadSelected());
        _filter->setPlaceholderText(l10n().filter());
        if (syncButtons.size() == 5) {
            syncButtons[0]->setToolTip(l10n().compareDirectories());
            syncButtons[1]->setToolTip(l10n().syncUpload());
            syncButtons[2]->setToolTip(l10n().syncDownload());
            syncButtons[3]->setToolTip(l10n().mirrorUpload());
            syncButtons[4]->setToolTip(l10n().mirrorDownload());
        }
    });
    connect(_pathField, &QLineEdit::returnPressed, this, [this] { emit pathSubmitted(_pathField->text()); });
    connect(_filter, &QLineEdit::textChanged, this, [this] { render(); });

    _stack = new QStackedWidget;
    _message = new QLabel;
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setTextFormat(Qt::PlainText);
    auto *table = new EntryTable(side, this);
    _table = table;
    _table->setObjectName(QStringLiteral("entryTable"));
    _table->setColumnCount(4);
    followLocale(_table, [this] { _table->setHeaderLabels({l10n().name(), l10n().columnSize(), l10n().columnModified(), QString()}); });
    _table->setRootIsDecorated(false);
    _table->setUniformRowHeights(true);
    _table->setDragEnabled(true);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->header()->setStretchLastSection(false);
    _table->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    _table->header()->resizeSection(SizeColumn, 80);
    _table->header()->resizeSection(DateColumn, 130);
    _table->header()->setSectionResizeMode(ButtonsColumn, QHeaderView::Fixed);
    _table->header()->resizeSection(ButtonsColumn, sftp_row_buttons::kColumnWidth);
    _stack->addWidget(_message);
    _stack->addWidget(_table);
    layout->addWidget(_stack, 1);
    _count = new QLabel;
    _count->setStyleSheet(QStringLiteral("font-size: 11px;"));
    layout->addWidget(_count);

    connect(_table, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        if (_rendering || column != NameColumn)
            return;
        const QString name = item->data(NameColumn, Qt::UserRole).toString();
        if (item->checkState(NameColumn) == Qt::Checked)
            _selected.insert(name);
        else
            _selected.remove(name);
        _rendering = true;
        tintRow(item, name);
        _rendering = false;
        showSelectionTools();
    });
    connect(_table, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        const std::optional<SftpFileEntry> entry = entryOf(item);
        if (entry && entry->isDir)
            emit openFolder(entry->name);
    });
    table->tapped = [](QTreeWidgetItem *item) {
        if (item->flags() & Qt::ItemIsUserCheckable)
            item->setCheckState(NameColumn, item->checkState(NameColumn) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    };
    table->buttonPressed = [this](QTreeWidgetItem *item, qsizetype button) {
        const std::optional<SftpFileEntry> entry = entryOf(item);
        const QList<SftpRowAction> actions = entry ? sftp_row_buttons::actionsFor(_side == Side::Remote, *entry) : QList<SftpRowAction>();
        if (button < actions.size())
            emit rowAction(actions[button], *entry);
    };
    table->menuAsked = [this](QTreeWidgetItem *item, const QPoint &position) {
        const std::optional<SftpFileEntry> entry = entryOf(item);
        if (entry && !entry->isParent())
            emit contextMenu(*entry, _table->viewport()->mapToGlobal(position));
    };
    showSelectionTools();
    showLoading();
}

QSize SftpPane::sizeHint() const
{
    // Both panes ask for the same, so the browser starts them at equal widths.
    return QSize(480, QWidget::sizeHint().height());
}

void SftpPane::setTitle(const QString &title)
{
    _title->setText(title);
}

void SftpPane::showLoading()
{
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
    render();
    _stack->setCurrentWidget(_table);
}

void SftpPane::removeEntry(const QString &name)
{
    const auto removed = _entries.removeIf([&name](const SftpFileEntry &entry) { return entry.name == name; });
    _selected.remove(name);
    if (removed > 0)
        render();
}

void SftpPane::render()
{
    _rendering = true;
    _table->clear();
    int count = 0;
    for (const SftpFileEntry &entry : filterSftpEntries(_entries, _filter->text())) {
        auto *item = new QTreeWidgetItem(_table);
        item->setData(NameColumn, Qt::UserRole, entry.name);
        item->setText(NameColumn, sftpVisibleName(entry.name));
        item->setIcon(NameColumn, style()->standardIcon(entry.isDir ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
        item->setText(SizeColumn, entry.isDir ? QStringLiteral("—") : formatSftpSize(entry.size));
        item->setText(DateColumn, entry.isParent() ? QString() : formatSftpDate(entry.modified));
        item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(DateColumn, Qt::AlignRight | Qt::AlignVCenter);
        if (!entry.isParent()) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
            item->setCheckState(NameColumn, _selected.contains(entry.name) ? Qt::Checked : Qt::Unchecked);
            QVariantList actions;
            for (const SftpRowAction action : sftp_row_buttons::actionsFor(_side == Side::Remote, entry))
                actions.append(int(action));
            item->setData(ButtonsColumn, SftpRowButtonsDelegate::kActionsRole, actions);
            item->setData(ButtonsColumn, SftpRowButtonsDelegate::kRemoteRole, _side == Side::Remote);
            tintRow(item, entry.name);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
        }
    }
    for (const SftpFileEntry &entry : std::as_const(_entries))
        count += entry.isParent() ? 0 : 1;
    _count->setText(l10n().sftpItemCount(count));
    showSelectionTools();
    _rendering = false;
}

void SftpPane::tintRow(QTreeWidgetItem *item, const QString &name)
{
    QColor tint;
    if (_selected.contains(name))
        tint = QColor(0x63, 0x66, 0xF1, 31);
    else if (_compareActive)
        tint = compareTint(_compare.value(_comparePrefix + name, SftpCompareState::Missing));
    for (int column = NameColumn; column <= ButtonsColumn; ++column)
        item->setBackground(column, tint.isValid() ? QBrush(tint) : QBrush());
}

std::optional<SftpFileEntry> SftpPane::entryOf(QTreeWidgetItem *item) const
{
    const QString name = item->data(NameColumn, Qt::UserRole).toString();
    for (const SftpFileEntry &entry : _entries) {
        if (entry.name == name)
            return entry;
    }
    return std::nullopt;
}

void SftpPane::showSelectionTools()
{
    for (QToolButton *button : {_deleteSelected, _transferSelected, _batchRename})
        button->setVisible(!_selected.isEmpty());
}

void SftpPane::setBookmarked(bool bookmarked)
{
    _bookmark->setText(bookmarked ? QStringLiteral("★") : QStringLiteral("☆"));
    _bookmark->setToolTip(bookmarked ? l10n().removeBookmark() : l10n().addBookmark());
}

void SftpPane::setHistory(bool canGoBack, bool canGoForward)
{
    _back->setEnabled(canGoBack);
    _forward->setEnabled(canGoForward);
}

void SftpPane::setHiddenShown(bool shown)
{
    _hidden->setToolTip(shown ? l10n().hideHiddenFiles() : l10n().showHiddenFiles());
}

QList<SftpFileEntry> SftpPane::selectedEntries() const
{
    QList<SftpFileEntry> selected;
    for (const SftpFileEntry &entry : _entries) {
        if (!entry.isParent() && _selected.contains(entry.name))
            selected.append(entry);
    }
    return selected;
}

void SftpPane::setCompareStates(const QHash<QString, SftpCompareState> &results, const QString &prefix)
{
    _compare = results;
    _comparePrefix = prefix;
    _compareActive = true;
    render();
}

void SftpPane::clearSelection()
{
    _selected.clear();
    render();
}

bool SftpPane::accepts(const QMimeData *data) const
{
    if (!data || !data->hasFormat(QString::fromLatin1(kDragType)))
        return false;
    const QString from = QString::fromUtf8(data->data(QString::fromLatin1(kDragType))).section(QLatin1Char('\n'), 0, 0);
    return from != sideText(_side);
}

void SftpPane::setDropHighlight(bool on)
{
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
    setDropHighlight(false);
    if (!accepts(event->mimeData()))
        return;
    event->acceptProposedAction();
    emit dropped(QString::fromUtf8(event->mimeData()->data(QString::fromLatin1(kDragType))).section(QLatin1Char('\n'), 1));
}
