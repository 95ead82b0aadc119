#pragma once

#include "features/sftp/sftp_file_entry.h"
#include "features/sftp/sftp_rules.h"
#include "features/sftp/sftp_row_buttons.h"

#include <QHash>
#include <QSet>
#include <QWidget>

class QLabel;
class QMimeData;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QTreeView;
class SftpEntryModel;

// One pane of the SFTP browser: title, tool buttons, path and filter fields, the entry
// table (sortable, checkable, draggable onto the other pane) and the item count. It
// shows what the browser gives it and reports what the user asks for.
class SftpPane : public QWidget {
    Q_OBJECT
public:
    enum class Side { Local, Remote };
    SftpPane(Side side, QWidget *parent = nullptr);

    Side side() const { return _side; }
    void setTitle(const QString &title);
    void showLoading();
    void showError(const QString &message);
    // A listing of `path`; the selection keeps only names of the same folder (a new
    // folder starts with none, so no action reaches same-named files there).
    void showEntries(const QString &path, const QList<SftpFileEntry> &entries);
    // An entry that is gone leaves the listing at once (before the folder is listed again).
    void removeEntry(const QString &name);
    // Names in listing order (as selectedEntries gives them) leave in one pass.
    void removeEntries(const QStringList &names);
    void setHistory(bool canGoBack, bool canGoForward);
    void setHiddenShown(bool shown);
    // The current folder is in the pane's bookmarks: the toggle offers to remove it.
    void setBookmarked(bool bookmarked);
    QString path() const { return _path; }
    QList<SftpFileEntry> entries() const;
    // The selected entries in display order, ".." left out.
    QList<SftpFileEntry> selectedEntries() const;
    void clearSelection();
    // Rows are tinted by their entry's standing in `results` under prefix + name.
    void setCompareStates(const QHash<QString, SftpCompareState> &results, const QString &prefix);

    static const char *const kDragType;
    QSize sizeHint() const override;

signals:
    void openFolder(const QString &name);
    void pathSubmitted(const QString &path);
    void goUp();
    void back();
    void forward();
    void refresh();
    void reconnect();
    void newFolder();
    void toggleHidden();
    void deleteSelected();
    void batchRename();
    void toggleBookmark();
    void showBookmarks();
    void transferSelected();
    // A row's own button was pressed.
    void rowAction(SftpRowAction action, const SftpFileEntry &entry);
    // An entry of the other pane was dropped here.
    void dropped(const QString &name);
    void contextMenu(const SftpFileEntry &entry, const QPoint &globalPos);
    // Remote pane only.
    void compare();
    void createTextFile();
    void search();
    void uploadFiles();
    void uploadFolder();
    void sync(bool toRemote, bool mirror);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showSelectionTools();
    void showCount();
    bool accepts(const QMimeData *data) const;
    void setDropHighlight(bool on);

    Side _side;
    QString _path;
    QLabel *_title = nullptr;
    QToolButton *_back = nullptr;
    QToolButton *_forward = nullptr;
    QToolButton *_hidden = nullptr;
    QToolButton *_deleteSelected = nullptr;
    QToolButton *_batchRename = nullptr;
    QToolButton *_bookmark = nullptr;
    QToolButton *_transferSelected = nullptr;
    QLineEdit *_pathField = nullptr;
    QLineEdit *_filter = nullptr;
    QStackedWidget *_stack = nullptr;
    QLabel *_message = nullptr;
    SftpEntryModel *_model = nullptr;
    QTreeView *_table = nullptr;
    QLabel *_count = nullptr;
};
