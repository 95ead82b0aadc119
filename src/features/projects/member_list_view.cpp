/*
 * Draws the members table and turns clicks and keys on its painted buttons into actionPressed
 * signals. There are no button widgets: painting, tooltips, the click test and buttonRect() all
 * take their places from memberColumns and memberButtonRect, so a change of layout belongs there.
 * The view holds the index of the chosen button, which the delegate reads to draw the focus ring.
 * The header lays its labels out with the same column function over the width of the rows'
 * viewport.
 */
#include "features/projects/member_list_view.h"

#include "l10n/localization_scope.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/record_delegate.h"

#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <array>

namespace {

constexpr int kMemberRowHeight = 44;
// Room for the four buttons: 4 * 28 plus three gaps of 2 is 118, within 124.
constexpr int kMemberActionsWidth = 124;
constexpr int kMemberButtonSize = 28;
constexpr int kMemberColumnGap = 6;
const QColor kMemberAccent(0x63, 0x66, 0xF1);
const QColor kMemberRemoveRed(0xEF, 0x44, 0x44);

// The order from left to right. The view's `_button` is an index into this array, so drawing,
// tooltips, clicks and keys all follow a reordering together.
constexpr std::array kMemberActions{MemberListView::Action::Edit, MemberListView::Action::Access,
                                    MemberListView::Action::Conversation, MemberListView::Action::Remove};

// Counted back from the right edge, the last button flush with it. QRect::right() is the last
// pixel inside, hence the + 1: with actions ending at 789, button 3 covers 762 to 789 and button 0
// covers 672 to 699.
QRect memberButtonRect(const QRect &actions, int button)
{
    const int right = actions.right() - (int(kMemberActions.size()) - 1 - button) * (kMemberButtonSize + 2);
    return {right - kMemberButtonSize + 1, actions.center().y() - kMemberButtonSize / 2, kMemberButtonSize,
            kMemberButtonSize};
}

// Remove leaves the switch for the return below it; with no default label, a compiler can warn
// when a new action is not handled.
LineIcon memberActionIcon(MemberListView::Action action)
{
    switch (action) {
    case MemberListView::Action::Edit:
        return LineIcon::Pencil;
    case MemberListView::Action::Access:
        return LineIcon::Key;
    case MemberListView::Action::Conversation:
        return LineIcon::ExternalLink;
    case MemberListView::Action::Remove:
        break;
    }
    return LineIcon::Trash;
}

QString memberActionTip(MemberListView::Action action)
{
    switch (action) {
    case MemberListView::Action::Edit:
        return l10n().edit();
    case MemberListView::Action::Access:
        return l10n().addAccess();
    case MemberListView::Action::Conversation:
        return l10n().messages();
    case MemberListView::Action::Remove:
        break;
    }
    return l10n().remove();
}

QFont memberFont(const QFont &base, int pixelSize)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    return font;
}

// Paints a row and answers its tooltips. It casts the index's model to RecordListModel unchecked,
// so it may only serve a view over that model, as the MemberListView constructor sets up.
class MemberRowDelegate : public QStyledItemDelegate {
public:
    explicit MemberRowDelegate(MemberListView *view) : QStyledItemDelegate(view), _view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The height must stay the same for every row: the view turns on uniform item sizes and
        // skips the new layout when data changes.
        return {std::max(100, _view->viewport()->width()), kMemberRowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const RecordEntry &entry = static_cast<const RecordListModel *>(index.model())->entry(index.row());
        const QPalette &palette = option.palette;
        const QColor dim = palette.color(QPalette::PlaceholderText);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Both are needed: the row is the one with focus and the list itself has the keyboard.
        const bool current = (option.state & QStyle::State_HasFocus) && _view->hasFocus();
        if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
            QColor fill = kMemberAccent;
            // A selected row takes the stronger tint, 44, even while the mouse is over it; hover
            // alone gives 24.
            fill.setAlpha(option.state & QStyle::State_Selected ? 44 : 24);
            painter->fillRect(option.rect, fill);
        }
        painter->setPen(QColor(127, 127, 127, 50));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        const MemberColumns columns = memberColumns(option.rect);
        const auto text = [&](const QRect &box, const QString &value, int size, const QColor &color) {
            const QFont font = memberFont(_view->font(), size);
            painter->setFont(font);
            painter->setPen(color);
            painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              QFontMetrics(font).elidedText(value, Qt::ElideRight, box.width()));
        };
        text(columns.name, entry.title, 13, palette.color(QPalette::WindowText));
        text(columns.email, entry.subtitle, 12, dim);
        // Badges go by position: the first is the account, the second sharing, the third the role.
        // More than three are not drawn, and a missing one leaves its column empty.
        const QRect badgeBoxes[] = {columns.account, columns.sharing, columns.role};
        for (qsizetype i = 0; i < entry.badges.size() && i < 3; ++i) {
            // Saved for each badge so that its clip ends with it; the clip keeps a wide tag out of
            // the next column.
            painter->save();
            painter->setClipRect(badgeBoxes[i]);
            paintRecordTag(painter, _view->font(), entry.badges[i], badgeBoxes[i].left(), badgeBoxes[i].center().y(), 11);
            painter->restore();
        }
        if (entry.hasMenu) {
            for (int button = 0; button < int(kMemberActions.size()); ++button) {
                const QRect box = memberButtonRect(columns.actions, button);
                if (current && button == _view->focusedButton()) {
                    painter->setPen(QPen(kMemberAccent, 1.5));
                    painter->setBrush(Qt::NoBrush);
                    painter->drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 5, 5);
                }
                const MemberListView::Action action = kMemberActions[std::size_t(button)];
                const QColor color = action == MemberListView::Action::Access   ? kMemberAccent
                                     : action == MemberListView::Action::Remove ? kMemberRemoveRed
                                                                                : palette.color(QPalette::WindowText);
                // Half of the 14 pixel icon is taken off the middle of the button to centre it.
                painter->drawPixmap(box.center() - QPoint(7, 7), icon(memberActionIcon(action), color));
            }
        } else if (entry.action) {
            // The single icon of a row without buttons sits where the last button would be.
            const QRect box = memberButtonRect(columns.actions, int(kMemberActions.size()) - 1);
            painter->drawPixmap(box.center() - QPoint(7, 7), icon(entry.action->icon, dim));
        }
        // With buttons the ring marks the chosen one; without them it goes round the whole row.
        if (current && !entry.hasMenu) {
            painter->setPen(QPen(kMemberAccent, 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 6, 6);
        }
        painter->restore();
    }

    // The first match wins: a drawn button, then the tooltip of the entry's action anywhere in the
    // actions column, then the name or e-mail, whose full text matters where painting has cut it
    // short.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const RecordEntry &entry = static_cast<const RecordListModel *>(index.model())->entry(index.row());
        const MemberColumns columns = memberColumns(option.rect);
        QString tip;
        QRect area;
        if (entry.hasMenu)
            for (int button = 0; button < int(kMemberActions.size()); ++button)
                if (const QRect box = memberButtonRect(columns.actions, button); box.contains(event->pos())) {
                    tip = memberActionTip(kMemberActions[std::size_t(button)]);
                    area = box;
                }
        if (tip.isEmpty() && entry.action && columns.actions.contains(event->pos())) {
            tip = entry.action->toolTip;
            area = columns.actions;
        }
        for (const auto &[box, value] : {std::pair{columns.name, entry.title}, std::pair{columns.email, entry.subtitle}})
            if (tip.isEmpty() && box.contains(event->pos())) {
                tip = value;
                area = box;
            }
        if (tip.isEmpty()) {
            // Takes away a tooltip left from the place before; true says the event is dealt with.
            QToolTip::hideText();
            return true;
        }
        // The area is in viewport coordinates like option.rect; Qt hides the tooltip once the
        // mouse leaves it.
        QToolTip::showText(event->globalPos(), plainToolTip(tip), view->viewport(), area);
        return true;
    }

private:
    QPixmap icon(LineIcon which, const QColor &color) const
    {
        return lineIcon(which, color, 16).pixmap(QSize(14, 14), _view->devicePixelRatioF());
    }

    MemberListView *_view;
};

} // namespace

// The actions keep their fixed width at the right and the other five columns share what is left. A
// row of 800 has its inside from 10 to 789 and its actions from 666, so the room is 666 - 10 - 30
// = 626. In a row too narrow for that the room is 0 and the five columns have no width.
MemberColumns memberColumns(const QRect &row)
{
    const QRect inner = row.adjusted(10, 0, -10, 0);
    MemberColumns columns;
    columns.actions = QRect(inner.right() - kMemberActionsWidth + 1, row.top(), kMemberActionsWidth, row.height());
    // Name, e-mail, account, sharing and role share the rest 2:3:2:2:2.
    const int room = std::max(0, columns.actions.left() - inner.left() - 5 * kMemberColumnGap);
    const int shares[] = {2, 3, 2, 2, 2};
    QRect *boxes[] = {&columns.name, &columns.email, &columns.account, &columns.sharing, &columns.role};
    int x = inner.left();
    int used = 0;
    // Each end is worked out from the sum of the shares so far, so rounding does not add up. With
    // a room of 626 the name ends at 10 + 113 = 123 and the e-mail runs from 129 to 300; the role
    // ends at 660, one gap before the actions at 666.
    for (int i = 0; i < 5; ++i) {
        used += shares[i];
        const int end = inner.left() + room * used / 11 + i * kMemberColumnGap;
        *boxes[i] = QRect(x, row.top(), std::max(0, end - x), row.height());
        x = end + kMemberColumnGap;
    }
    return columns;
}

MemberListView::MemberListView(QWidget *parent) : QListView(parent), _model(new RecordListModel(this))
{
    setObjectName(QStringLiteral("memberRows"));
    setModel(_model);
    setItemDelegate(new MemberRowDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Tracking and the hover attribute let rows react to the mouse with no button held, for the
    // tint that paint() gives the row under it.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

// Also empty for a row without buttons, so a caller must check before placing anything at it. The
// place follows the scroll position and holds only until the next scroll or resize.
QRect MemberListView::buttonRect(const QString &key, Action action) const
{
    const int row = _model->rowOf(key);
    if (row < 0 || !_model->entry(row).hasMenu)
        return {};
    const auto button = std::find(kMemberActions.begin(), kMemberActions.end(), action) - kMemberActions.begin();
    return memberButtonRect(memberColumns(visualRect(_model->index(row))).actions, int(button));
}

// Acts on the press, not the release. Only a left press on a drawn button is taken; everything
// else goes to QListView, which selects the row.
void MemberListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton && _model->entry(index.row()).hasMenu) {
        const QRect actions = memberColumns(visualRect(index)).actions;
        for (int button = 0; button < int(kMemberActions.size()); ++button)
            if (memberButtonRect(actions, button).contains(event->position().toPoint())) {
                // The base class does not see this press, so the row is made current here; storing
                // the button lets the arrow keys go on from the one clicked.
                setCurrentIndex(index);
                _button = button;
                emit actionPressed(_model->entry(index.row()).key, kMemberActions[std::size_t(button)]);
                return;
            }
    }
    QListView::mousePressEvent(event);
}

// Rows without buttons leave every key to QListView, and so do Up, Down and other keys on rows
// that have them.
void MemberListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !_model->entry(current.row()).hasMenu) {
        QListView::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Stops at both ends: Left on button 0 stays at 0, Right on 3 stays at 3. The choice is
        // kept when another row becomes current, so Up and Down move along the same button.
        _button = std::clamp(_button + (event->key() == Qt::Key_Right ? 1 : -1), 0, int(kMemberActions.size()) - 1);
        update(current);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit actionPressed(_model->entry(current.row()).key, kMemberActions[std::size_t(_button)]);
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

// The ring belongs to the current row alone, so the row just left is repainted to lose it.
void MemberListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    if (previous.isValid())
        update(previous);
}

// Holds only while sizeHint gives every row one height; rows of differing heights would need
// QListView's own handling back.
void MemberListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // Every row has one height: repainting the changed rows is enough (QListView would lay
    // every row out again).
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

// Keeps a plain pointer to the rows and reads their width at each layout, so the view must still
// exist whenever the header is resized.
MemberTableHeader::MemberTableHeader(MemberListView *rows, QWidget *parent) : QWidget(parent), _rows(rows)
{
    setObjectName(QStringLiteral("membersHeader"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#membersHeader { background: rgba(127, 127, 127, 25); border-radius: 6px; }"));
    setFixedHeight(34);
    // Six labels in the order of the boxes in placeLabels(), the actions last; the two must stay
    // equal in number, as the boxes are indexed by label.
    for (int i = 0; i < 6; ++i) {
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600;"));
        label->setForegroundRole(QPalette::PlaceholderText);
        _labels.append(label);
    }
    _labels.last()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The viewport is watched, not the view: a scroll bar coming or going changes the viewport's
    // width while the view keeps its own.
    rows->viewport()->installEventFilter(this);
}

// Names beyond the sixth are ignored; with fewer, the remaining labels keep the text they had.
void MemberTableHeader::setTexts(const QStringList &names)
{
    for (qsizetype i = 0; i < _labels.size() && i < names.size(); ++i)
        _labels[i]->setText(names[i]);
}

void MemberTableHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLabels();
}

// Only looks on: the event is passed to the base class, so the viewport still gets its resize.
bool MemberTableHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        placeLabels();
    return QWidget::eventFilter(watched, event);
}

// Columns are counted from x = 0, so they line up only while header and viewport begin at the same
// left edge.
void MemberTableHeader::placeLabels()
{
    // Over the rows' columns: as wide as the rows' viewport, whatever the scroll bar takes.
    const MemberColumns columns = memberColumns(QRect(0, 0, _rows->viewport()->width(), height()));
    const QRect boxes[] = {columns.name, columns.email, columns.account, columns.sharing, columns.role, columns.actions};
    for (qsizetype i = 0; i < _labels.size(); ++i)
        _labels[i]->setGeometry(boxes[i]);
}
