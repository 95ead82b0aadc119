/*
 * Decides which buttons an entry row gets, where they sit and how they look. The action list is
 * stored on the item as numbers; the delegate's paint() reads it back and places the buttons with
 * buttonRect(), which buttonAt() also uses, so the drawn and the clickable areas agree. Hover
 * state is pushed in through setHovered() and compared with the row and button being painted.
 */
#include "features/sftp/sftp_row_buttons.h"

#include "config/theme.h"
#include "l10n/localization_scope.h"
#include "ui/line_icons.h"

#include <QPainter>

namespace {

constexpr int kRowButtonSlot = 16;
constexpr int kRowButtonIcon = 13;

LineIcon iconOf(SftpRowAction action, bool remote)
{
    switch (action) {
    case SftpRowAction::Transfer:
        // The arrow points to the other pane: left from the remote rows, right from the local
        // ones.
        return remote ? LineIcon::ArrowLeft : LineIcon::ArrowRight;
    case SftpRowAction::Download:
        return LineIcon::Download;
    case SftpRowAction::Rename:
        return LineIcon::Pencil;
    case SftpRowAction::Permissions:
        return LineIcon::Lock;
    case SftpRowAction::Preview:
        return LineIcon::Eye;
    case SftpRowAction::Checksum:
        return LineIcon::Hash;
    case SftpRowAction::CompareChecksum:
        return LineIcon::Compare;
    case SftpRowAction::Properties:
        return LineIcon::Info;
    case SftpRowAction::Delete:
        return LineIcon::Trash;
    }
    // Reached for a number outside the enum, which is possible because paint() casts a stored
    // integer.
    return LineIcon::Info;
}

} // namespace

namespace sftp_row_buttons {

QList<SftpRowAction> actionsFor(bool remote, const SftpFileEntry &entry)
{
    if (entry.isParent())
        return {};
    // A local folder ends with Transfer, Rename, Properties and Delete; a remote file gets all
    // nine actions, and 9 * 16 = 144 pixels still fit the column width of 150. A further action or
    // a wider slot needs a wider column.
    const bool file = !entry.isDir;
    QList<SftpRowAction> actions{SftpRowAction::Transfer};
    if (remote && file)
        actions.append(SftpRowAction::Download);
    actions.append(SftpRowAction::Rename);
    if (remote)
        actions.append(SftpRowAction::Permissions);
    if (file)
        actions << SftpRowAction::Preview << SftpRowAction::Checksum;
    if (remote && file)
        actions.append(SftpRowAction::CompareChecksum);
    actions << SftpRowAction::Properties << SftpRowAction::Delete;
    return actions;
}

QRect buttonRect(const QRect &cell, qsizetype count, qsizetype index)
{
    // QRect::right() is the last pixel inside, hence the + 1. For a cell at x 0 and 150 wide with
    // nine buttons, the first starts at 150 - 144 = 6 and the last at 134, ending on the cell's
    // edge.
    const int left = cell.right() + 1 - int(count - index) * kRowButtonSlot;
    return QRect(left, cell.top() + (cell.height() - kRowButtonSlot) / 2, kRowButtonSlot, kRowButtonSlot);
}

qsizetype buttonAt(const QRect &cell, qsizetype count, const QPoint &point)
{
    // The point must be in the same coordinates as the cell. With a count of 0 the loop does not
    // run and the result is -1.
    for (qsizetype index = 0; index < count; ++index) {
        if (buttonRect(cell, count, index).contains(point))
            return index;
    }
    return -1;
}

QString tooltip(SftpRowAction action, bool remote)
{
    switch (action) {
    case SftpRowAction::Transfer:
        return remote ? QStringLiteral("Copy to Local") : QStringLiteral("Copy to Remote");
    case SftpRowAction::Download:
        return l10n().download();
    case SftpRowAction::Rename:
        return l10n().rename();
    case SftpRowAction::Permissions:
        return l10n().permissions();
    case SftpRowAction::Preview:
        return l10n().preview();
    case SftpRowAction::Checksum:
        return QStringLiteral("SHA-256");
    case SftpRowAction::CompareChecksum:
        return l10n().compareChecksum();
    case SftpRowAction::Properties:
        return l10n().properties();
    case SftpRowAction::Delete:
        return l10n().delete_();
    }
    return {};
}

} // namespace sftp_row_buttons

void SftpRowButtonsDelegate::setHovered(const QModelIndex &index, qsizetype button)
{
    // Stores the state without asking for a repaint, so the caller has to update the affected
    // rows. The persistent index follows its row when others are inserted or removed.
    _hoveredIndex = index;
    _hoveredButton = button;
}

QIcon SftpRowButtonsDelegate::icon(SftpRowAction action, bool remote, const QColor &color) const
{
    // Drawn once per look: a long listing paints many rows.
    const QString key = QStringLiteral("%1/%2/%3").arg(int(action)).arg(remote).arg(color.name());
    auto found = _icons.find(key);
    if (found == _icons.end())
        found = _icons.insert(key, lineIcon(iconOf(action, remote), color, kRowButtonIcon));
    return *found;
}

void SftpRowButtonsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cell's own background (selection or comparison tint) first.
    QStyleOptionViewItem base = option;
    // Fills text and icon from the index, so both are cleared after this call, not before it;
    // otherwise the item's own content would show beneath the buttons.
    initStyleOption(&base, index);
    base.text.clear();
    base.icon = QIcon();
    const QWidget *view = option.widget;
    view->style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, view);

    const QVariantList actions = index.data(kActionsRole).toList();
    const bool remote = index.data(kRemoteRole).toBool();
    const QColor muted = option.palette.color(QPalette::PlaceholderText);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const auto action = SftpRowAction(actions[i].toInt());
        const QRect place = sftp_row_buttons::buttonRect(option.rect, actions.size(), i);
        // Both parts must match, since the same button number exists in other rows.
        const bool hovered = _hoveredIndex == index && _hoveredButton == i;
        if (hovered) {
            // The saved state keeps the brush, pen and render hint of the wash from leaking into
            // later drawing.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            QColor wash = brand::kAccent;
            wash.setAlpha(40);
            painter->setBrush(wash);
            painter->drawRoundedRect(place, 3, 3);
            painter->restore();
        }
        // Delete stays red under the pointer too; there the wash alone shows the hover.
        const QColor color = action == SftpRowAction::Delete ? brand::kRed : hovered ? brand::kAccent : muted;
        // In a slot spanning 0 to 15 the centre is 7, and 13 / 2 is 6, so the icon covers 1 to 13.
        const QRect iconPlace(place.center() - QPoint(kRowButtonIcon / 2, kRowButtonIcon / 2), QSize(kRowButtonIcon, kRowButtonIcon));
        icon(action, remote, color).paint(painter, iconPlace);
    }
}
