#pragma once

#include "features/sftp/sftp_file_entry.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QPersistentModelIndex>
#include <QRect>
#include <QStyledItemDelegate>

// The buttons at the end of an entry row, in the order they show.
enum class SftpRowAction { Transfer, Download, Rename, Permissions, Preview, Checksum, CompareChecksum, Properties, Delete };

namespace sftp_row_buttons {

inline constexpr int kColumnWidth = 150;

// The buttons of a row of the local or the remote pane; none for "..".
QList<SftpRowAction> actionsFor(bool remote, const SftpFileEntry &entry);
// The place of the index-th of `count` buttons, right-aligned in the cell.
QRect buttonRect(const QRect &cell, qsizetype count, qsizetype index);
// The index of the button under `point`, or -1.
qsizetype buttonAt(const QRect &cell, qsizetype count, const QPoint &point);
QString tooltip(SftpRowAction action, bool remote);

} // namespace sftp_row_buttons

// Draws a row's buttons (its item keeps them as a list of action numbers) and lights the
// one under the pointer.
class SftpRowButtonsDelegate : public QStyledItemDelegate {
public:
    static constexpr int kActionsRole = Qt::UserRole + 1;
    // True on the rows of the remote pane.
    static constexpr int kRemoteRole = Qt::UserRole + 2;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setHovered(const QModelIndex &index, qsizetype button);

private:
    QIcon icon(SftpRowAction action, bool remote, const QColor &color) const;

    QPersistentModelIndex _hoveredIndex;
    qsizetype _hoveredButton = -1;
    mutable QHash<QString, QIcon> _icons;
};
