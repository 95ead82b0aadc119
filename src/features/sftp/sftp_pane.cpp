/*
 * Shows one side of a two-sided file browser and turns mouse, keyboard and drag input into
 * signals; it carries out no file operation itself. Listings enter through showEntries, go into
 * SftpEntryModel and are drawn by a tree view subclass, which reports taps, button presses and
 * menu requests through callbacks that the pane sets. A stack shows either the message label or
 * the table. The rows checked in the model decide whether the selection tools are visible. A drag
 * names the side it started from, so a pane takes drops only from the other side.
 */
#include "features/sftp/sftp_pane.h"

#include "l10n/localization_scope.h"
#include "features/sftp/sftp_entry_model.h"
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
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

// The payload under this type is UTF-8: the side, a line feed, then the entry name, as in
// "local\nnotes.txt". startDrag writes it, accepts reads the first part and dropEvent the rest, so
// the three must agree on the layout.
const char *const SftpPane::kDragType = "application/x-tarvex-sftp-entry";

namespace {

constexpr int NameColumn = SftpEntryModel::NameColumn;
constexpr int SizeColumn = SftpEntryModel::SizeColumn;
constexpr int DateColumn = SftpEntryModel::DateColumn;
constexpr int ButtonsColumn = SftpEntryModel::ButtonsColumn;

// These words travel in the drag payload and are compared in accepts, so they must stay the same
// in every language.
QString sideText(SftpPane::Side side)
{
    return side == SftpPane::Side::Local ? QStringLiteral("local") : QStringLiteral("remote");
}

// Rows can be dragged (the payload names the pane and the entry), a tap on a row toggles
// its selection, and the row's buttons act on their own entry.
class EntryTable : public QTreeView {
public:
    EntryTable(SftpPane::Side side, QWidget *parent) : QTreeView(parent), _side(side)
    {
        _buttons = new SftpRowButtonsDelegate(this);
        setItemDelegateForColumn(ButtonsColumn, _buttons);
        // Without tracking, move events arrive only while a mouse button is held, and the hover
        // state of the row buttons would not follow the pointer.
        setMouseTracking(true);
    }

    // Plain callbacks, since the class declares no Q_OBJECT and so cannot have signals of its own.
    // Each may stay empty, as it is tested before the call. The row passed is the index in the
    // name column.
    std::function<void(const QModelIndex &row, qsizetype button)> buttonPressed;
    std::function<void(const QModelIndex &row)> tapped;
    std::function<void(const QModelIndex &row, const QPoint &position)> menuAsked;

protected:
    void startDrag(Qt::DropActions) override
    {
        const QModelIndex current = currentIndex();
        // Rows whose model flags lack ItemIsDragEnabled start no drag.
        if (!current.isValid() || !(current.flags() & Qt::ItemIsDragEnabled))
            return;
        // The name comes from UserRole rather than from the displayed text, because the receiving
        // pane emits it as the entry's name.
        const QString name = current.siblingAtColumn(NameColumn).data(Qt::UserRole).toString();
        auto *data = new QMimeData;
        data->setData(QString::fromLatin1(SftpPane::kDragType), (sideText(_side) + QLatin1Char('\n') + name).toUtf8());
        auto *drag = new QDrag(this);
        // The QDrag takes ownership of the mime data, so it is not deleted here.
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // A press on a button is the button's: the row's selection and drag stay as they are.
        _pressedOnButton = buttonUnder(event->position().toPoint()).second >= 0;
        // Returning before the base class sees the press keeps it from starting a drag or changing
        // the current row. The flag stays set until the release, which is then handled here as
        // well.
        if (_pressedOnButton) {
            event->accept();
            return;
        }
        QTreeView::mousePressEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // The release that ends a double click is no tap: the folder it opened may show
        // another entry under the pointer by then.
        _doubleClicked = true;
        QTreeView::mouseDoubleClickEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPoint point = event->position().toPoint();
        // Reads and clears the flag in one step, so just the one release after a double click is
        // left out. The base class still gets it to finish its own mouse handling.
        if (std::exchange(_doubleClicked, false)) {
            QTreeView::mouseReleaseEvent(event);
            return;
        }
        if (_pressedOnButton) {
            _pressedOnButton = false;
            // A row button acts on release, for the button under the pointer at that moment.
            // Letting go away from the buttons, or with another mouse button than the left, does
            // nothing.
            const auto [row, button] = buttonUnder(point);
            if (row.isValid() && button >= 0 && event->button() == Qt::LeftButton && buttonPressed)
                buttonPressed(row, button);
            event->accept();
            return;
        }
        // Row and check box hit are worked out before the base call, because that call may toggle
        // the box and so change the model.
        const QModelIndex row = indexAt(point).siblingAtColumn(NameColumn);
        const bool onCheckBox = row.isValid() && checkBoxRect(row).contains(point);
        QTreeView::mouseReleaseEvent(event);
        // The check box toggles itself; anywhere else on the row a tap does the same.
        if (row.isValid() && !onCheckBox && event->button() == Qt::LeftButton && tapped)
            tapped(row);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const auto [row, button] = buttonUnder(event->position().toPoint());
        // Off the rows this passes an invalid index, which clears the hover state. The whole
        // viewport is repainted, so a button the pointer has just left is redrawn too.
        _buttons->setHovered(row.isValid() ? row.siblingAtColumn(ButtonsColumn) : QModelIndex(), button);
        viewport()->update();
        // While a row button is held the base class gets no moves, so it cannot begin a drag from
        // a press it never saw.
        if (!_pressedOnButton)
            QTreeView::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent *event) override
    {
        _buttons->setHovered({}, -1);
        viewport()->update();
        QTreeView::leaveEvent(event);
    }

    bool viewportEvent(QEvent *event) override
    {
        // Only tooltip events are handled here; everything else must reach the base class, which
        // routes the viewport's mouse and paint events.
        if (event->type() != QEvent::ToolTip)
            return QTreeView::viewportEvent(event);
        auto *help = static_cast<QHelpEvent *>(event);
        const auto [row, button] = buttonUnder(help->pos());
        if (row.isValid() && button >= 0) {
            // buttonUnder takes its button count from this same list, so the button number is also
            // the index of its action.
            const QVariantList actions = row.siblingAtColumn(ButtonsColumn).data(SftpRowButtonsDelegate::kActionsRole).toList();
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
        // An empty area gives an invalid index, and its sibling is invalid too, so the check below
        // covers both ways of opening the menu.
        const QModelIndex row = (keyboard ? currentIndex() : indexAt(event->pos())).siblingAtColumn(NameColumn);
        if (!row.isValid() || !menuAsked)
            return;
        // The position is in viewport coordinates and the receiver maps it to the screen. For a
        // row at x 0, y 40 and 20 pixels high, the keyboard case gives (24, 59): the row's bottom
        // edge, 24 pixels in.
        menuAsked(row, keyboard ? visualRect(row).bottomLeft() + QPoint(24, 0) : event->pos());
        event->accept();
    }

private:
    // Finds the row at a viewport point and the number of the row button there. Off the rows it
    // returns an invalid index and -1. On a row but beside its buttons the index is still valid,
    // so callers have to test the number as well.
    std::pair<QModelIndex, qsizetype> buttonUnder(const QPoint &point) const
    {
        const QModelIndex row = indexAt(point).siblingAtColumn(NameColumn);
        if (!row.isValid())
            return {QModelIndex(), -1};
        const QModelIndex buttons = row.siblingAtColumn(ButtonsColumn);
        const qsizetype count = buttons.data(SftpRowButtonsDelegate::kActionsRole).toList().size();
        return {row, sftp_row_buttons::buttonAt(visualRect(buttons), count, point)};
    }

    QRect checkBoxRect(const QModelIndex &index) const
    {
        // Asks the style where the check box of this row is drawn. The option is not filled from
        // the model, so the check indicator feature is set by hand; the style needs it to lay out
        // a box at all.
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    }

    SftpPane::Side _side;
    SftpRowButtonsDelegate *_buttons = nullptr;
    // True from a press on a row button until its release. Meanwhile press, move and release are
    // kept from the base class.
    bool _pressedOnButton = false;
    // Set by a double click and used up by the next release.
    bool _doubleClicked = false;
};

} // namespace

// Builds the widgets in display order, then the model and table, then the connections between
// them. The side decides which tools exist and does not change afterwards.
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
    // Adds a button whose click is forwarded straight to a signal of the pane. Buttons appear in
    // the order of the calls, so moving a call moves its button.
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
    // These pointers stay null and the list stays empty on the local side. The tooltip callback
    // below tests for that before it uses them.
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
        // Each glyph is paired with the two arguments of the sync signal, toRemote and mirror. The
        // last entry, {false, true}, emits sync(false, true): a mirroring download.
        const std::pair<const char *, std::pair<bool, bool>> syncs[] = {
            {"⇡", {true, false}}, {"⇣", {false, false}}, {"⤒", {true, true}}, {"⤓", {false, true}}};
        for (const auto &[glyph, how] : syncs) {
            auto *button = new QToolButton(this);
            button->setText(QString::fromUtf8(glyph));
            button->setAutoRaise(true);
            // The pair is copied into the lambda, because the syncs array no longer exists when
            // the button is clicked.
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
    // The local button pointers are captured by value, as the callback can run again after the
    // constructor has returned.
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
        // textFile stands for the whole remote group: it is created together with the two upload
        // buttons and the search button.
        if (textFile) {
            uploadFileButton->setToolTip(l10n().uploadFile());
            uploadFolderButton->setToolTip(l10n().uploadFolder());
            textFile->setToolTip(l10n().createTextFile());
            searchButton->setToolTip(l10n().remoteSearch());
        }
        _deleteSelected->setToolTip(l10n().deleteSelected());
        _transferSelected->setToolTip(side == Side::Local ? l10n().uploadSelected() : l10n().downloadSelected());
        _filter->setPlaceholderText(l10n().filter());
        // The indexes follow the order of the appends above: compare first, then the four entries
        // of syncs. A new sync button needs a change here too, or the size test skips all five
        // tooltips.
        if (syncButtons.size() == 5) {
            syncButtons[0]->setToolTip(l10n().compareDirectories());
            syncButtons[1]->setToolTip(l10n().syncUpload());
            syncButtons[2]->setToolTip(l10n().syncDownload());
            syncButtons[3]->setToolTip(l10n().mirrorUpload());
            syncButtons[4]->setToolTip(l10n().mirrorDownload());
        }
    });
    // Submitting only reports the typed text. The pane's own path changes when showEntries is
    // called.
    connect(_pathField, &QLineEdit::returnPressed, this, [this] { emit pathSubmitted(_pathField->text()); });
    // _model is created further down. That works because the lambda reads it through this, and
    // only when the text changes.
    connect(_filter, &QLineEdit::textChanged, this, [this](const QString &text) { _model->setFilter(text); });

    _stack = new QStackedWidget;
    _message = new QLabel;
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    // Error messages passed to showError are shown literally, not as markup.
    _message->setTextFormat(Qt::PlainText);
    _model = new SftpEntryModel(side == Side::Remote, this);
    _model->setIcons(style()->standardIcon(QStyle::SP_DirIcon), style()->standardIcon(QStyle::SP_FileIcon));
    auto *table = new EntryTable(side, this);
    _table = table;
    _table->setObjectName(QStringLiteral("entryTable"));
    _table->setModel(_model);
    followLocale(_table, [this] { _model->retranslate(); });
    _table->setRootIsDecorated(false);
    // Lets the view compute positions without measuring every row, which holds only as long as all
    // rows have the same height.
    _table->setUniformRowHeights(true);
    _table->setDragEnabled(true);
    // The view's own selection is off. What the pane calls selected is the set of rows checked in
    // the model.
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    // Spare width goes to the name column. If the last section stretched, the button column would
    // outgrow its fixed width.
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
    followLocale(_count, [this] { showCount(); });

    // The selection tools follow the model's checks, whichever way a row was checked.
    connect(_model, &SftpEntryModel::checkedChanged, this, &SftpPane::showSelectionTools);
    connect(_model, &QAbstractItemModel::modelReset, this, &SftpPane::showCount);
    connect(_model, &QAbstractItemModel::layoutChanged, this, &SftpPane::showCount);
    connect(_table, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        const SftpFileEntry &entry = _model->entryAt(index.row());
        // A double click on a file does nothing here; only folders are opened.
        if (entry.isDir)
            emit openFolder(entry.name);
    });
    table->tapped = [this](const QModelIndex &row) {
        // A row that cannot be checked ignores taps. For the others the new state is the opposite
        // of the current one.
        if (row.flags() & Qt::ItemIsUserCheckable)
            _model->setCheckedRow(row.row(), row.data(Qt::CheckStateRole).toInt() != Qt::Checked);
    };
    table->buttonPressed = [this](const QModelIndex &row, qsizetype button) {
        // The entry is copied, so it stays valid even if a slot of rowAction replaces the listing
        // during the emit.
        const SftpFileEntry entry = _model->entryAt(row.row());
        // The actions are worked out again from the entry, while the button number came from the
        // model's data. The size test keeps a mismatch from reading past the list.
        const QList<SftpRowAction> actions = sftp_row_buttons::actionsFor(_side == Side::Remote, entry);
        if (button < actions.size())
            emit rowAction(actions[button], entry);
    };
    table->menuAsked = [this](const QModelIndex &row, const QPoint &position) {
        const SftpFileEntry entry = _model->entryAt(row.row());
        // The parent folder row has no context menu.
        if (!entry.isParent())
            emit contextMenu(entry, _table->viewport()->mapToGlobal(position));
    };
    // Both calls rely on members built above: showSelectionTools asks _model and showLoading
    // switches _stack. A new pane thus shows the ellipsis until its first listing or error.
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
    // Removes the red that an earlier showError may have left on the shared label.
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
    // This has to be compared before _path is overwritten. The comparison is textual, so "/srv"
    // and "/srv/" count as different folders and the checks are not kept between them.
    const bool sameFolder = path == _path;
    _path = path;
    _model->setEntries(entries, sameFolder);
    // Replaces whatever was typed into the field but not submitted.
    _pathField->setText(path);
    _stack->setCurrentWidget(_table);
}

void SftpPane::removeEntry(const QString &name)
{
    _model->removeNames({name});
}

void SftpPane::removeEntries(const QStringList &names)
{
    _model->removeNames(names);
}

QList<SftpFileEntry> SftpPane::entries() const
{
    return _model->entries();
}

void SftpPane::showCount()
{
    _count->setText(l10n().sftpItemCount(_model->itemCount()));
}

void SftpPane::showSelectionTools()
{
    // All three tools work on checked rows, so they are hidden while none is checked.
    for (QToolButton *button : {_deleteSelected, _transferSelected, _batchRename})
        button->setVisible(_model->hasChecked());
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
    // The glyph stays the same; the tooltip tells what the next click will do.
    _hidden->setToolTip(shown ? l10n().hideHiddenFiles() : l10n().showHiddenFiles());
}

QList<SftpFileEntry> SftpPane::selectedEntries() const
{
    return _model->checkedEntries();
}

void SftpPane::setCompareStates(const QHash<QString, SftpCompareState> &results, const QString &prefix)
{
    _model->setCompareStates(results, prefix);
}

void SftpPane::clearSelection()
{
    _model->clearChecked();
}

bool SftpPane::accepts(const QMimeData *data) const
{
    if (!data || !data->hasFormat(QString::fromLatin1(kDragType)))
        return false;
    // Takes the part before the first line feed. A payload "remote\na.txt" gives "remote", which
    // the local pane accepts and the remote pane refuses as its own.
    const QString from = QString::fromUtf8(data->data(QString::fromLatin1(kDragType))).section(QLatin1Char('\n'), 0, 0);
    return from != sideText(_side);
}

void SftpPane::setDropHighlight(bool on)
{
    // The object name in the selector limits the border to the pane itself; a bare rule would be
    // inherited by its child widgets.
    setStyleSheet(on ? QStringLiteral("#%1 { border: 2px solid #6366F1; }").arg(objectName()) : QString());
}

void SftpPane::dragEnterEvent(QDragEnterEvent *event)
{
    // An event that is not accepted makes the pane no drop target for this drag, and no highlight
    // appears.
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
    // A drop is not followed by a leave event, so the highlight has to be removed here, before the
    // early return.
    setDropHighlight(false);
    if (!accepts(event->mimeData()))
        return;
    event->acceptProposedAction();
    // Everything after the first line feed is the name, so "local\na\nb" yields "a\nb" with its
    // own line break intact.
    emit dropped(QString::fromUtf8(event->mimeData()->data(QString::fromLatin1(kDragType))).section(QLatin1Char('\n'), 1));
}
