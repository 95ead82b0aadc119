#include "ui/panel_items.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include "ui/flow_layout.h"
#include "ui/plain_label.h"
#include <QStackedLayout>
#include <QToolButton>

namespace {

// Cuts its text to its width on every resize.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString &text) : _full(text)
    {
        setTextFormat(Qt::PlainText);
        setToolTip(plainToolTip(text));
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QSize hint = QLabel::sizeHint();
        return QSize(fontMetrics().horizontalAdvance(_full) + 2, hint.height());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }

private:
    QString _full;
};

} // namespace

RebuildingPanel::RebuildingPanel(QWidget *parent) : QWidget(parent), _stack(new QStackedLayout(this)) {}

int RebuildingPanel::windowWidth() const
{
    return window()->width();
}

int RebuildingPanel::widthClass() const
{
    const int width = windowWidth();
    return width < 500 ? 0 : width < 768 ? 1 : 2;
}

int RebuildingPanel::cardWidth(int normal) const
{
    return windowWidth() < 500 ? windowWidth() - 20 : normal;
}

void RebuildingPanel::rebuild()
{
    _builtWidthClass = widthClass();
    if (_content) {
        // Out of the panel at once; deleted once the event that asked has ended.
        _stack->removeWidget(_content);
        _content->hide();
        _content->setParent(nullptr);
        _content->deleteLater();
    }
    _content = build();
    _stack->addWidget(_content);
    _stack->setCurrentWidget(_content);
}

void RebuildingPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (widthClass() != _builtWidthClass)
        rebuild();
}

RecordItem::RecordItem(bool card, QWidget *parent) : QFrame(parent)
{
    setObjectName(card ? QStringLiteral("recordCard") : QStringLiteral("recordRow"));
    setAttribute(Qt::WA_Hover);
    setStyleSheet(card ? QStringLiteral("#recordCard { background: palette(alternate-base); border: 1px solid palette(mid);"
                                        " border-radius: 10px; } #recordCard:hover { border-color: #6366F1; }")
                       : QStringLiteral("#recordRow { border-radius: 6px; } #recordRow:hover {"
                                        " background: rgba(99, 102, 241, 24); }"));
}

QToolButton *RecordItem::moreButton()
{
    if (!_more) {
        _more = new QToolButton(this);
        _more->setObjectName(QStringLiteral("moreButton"));
        _more->setAutoRaise(true);
        _more->setCursor(Qt::PointingHandCursor);
        _more->setFixedSize(26, 26);
        _more->setIcon(lineIcon(LineIcon::MoreVertical, palette().color(QPalette::PlaceholderText), 16));
        // Below the button, so a menu opened from the keyboard appears where the focus is.
        connect(_more, &QToolButton::pressed, this,
                [this] { emit menuRequested(_more->mapToGlobal(QPoint(0, _more->height()))); });
    }
    return _more;
}

QHBoxLayout *RecordItem::cardTopRow(QWidget *left)
{
    auto *row = new QHBoxLayout;
    if (left)
        row->addWidget(left);
    row->addStretch(1);
    row->addWidget(moreButton());
    return row;
}

void RecordItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit activated();
}

void RecordItem::contextMenuEvent(QContextMenuEvent *event)
{
    emit menuRequested(event->globalPos());
}

GroupHeader::GroupHeader(LineIcon icon, const QColor &color, const QString &name, int count, bool collapsed,
                         bool hasMenu, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("groupHeader"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(34);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 6, 0);
    layout->setSpacing(8);
    const QColor muted = palette().color(QPalette::PlaceholderText);
    QLabel *chevron = makeIconLabel(collapsed ? LineIcon::ChevronRight : LineIcon::ChevronDown, muted, 14);
    chevron->setObjectName(collapsed ? QStringLiteral("collapsedChevron") : QStringLiteral("expandedChevron"));
    layout->addWidget(chevron);
    layout->addWidget(makeIconLabel(icon, color, 16));
    QLabel *title = makeElidedLabel(name, -1, 13, true);
    title->setObjectName(QStringLiteral("groupName"));
    layout->addWidget(title);
    auto *number = new QLabel(QString::number(count));
    number->setObjectName(QStringLiteral("groupCount"));
    number->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(number);
    layout->addStretch(1);
    if (hasMenu) {
        _more = new QToolButton;
        _more->setObjectName(QStringLiteral("moreButton"));
        _more->setAutoRaise(true);
        _more->setFixedSize(26, 26);
        _more->setIcon(lineIcon(LineIcon::MoreVertical, muted, 16));
        // Below the button, so a menu opened from the keyboard appears where the focus is.
        connect(_more, &QToolButton::pressed, this,
                [this] { emit menuRequested(_more->mapToGlobal(QPoint(0, _more->height()))); });
        layout->addWidget(_more);
    }
}

void GroupHeader::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit toggled();
}

void GroupHeader::contextMenuEvent(QContextMenuEvent *event)
{
    if (_more)
        emit menuRequested(event->globalPos());
}

QLabel *makeTag(const QString &text, const QColor &color, bool filled, int pixelSize)
{
    auto *tag = new QLabel(text);
    tag->setObjectName(QStringLiteral("tag"));
    tag->setTextFormat(Qt::PlainText);
    QFont font = tag->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::DemiBold);
    tag->setFont(font);
    const QString rgb = QStringLiteral("%1, %2, %3").arg(color.red()).arg(color.green()).arg(color.blue());
    tag->setStyleSheet(filled ? QStringLiteral("QLabel { background: rgba(%1, 40); color: %2; border-radius: 4px;"
                                               " padding: 1px 6px; }")
                                    .arg(rgb, color.name())
                              : QStringLiteral("QLabel { border: 1px solid rgba(%1, 150); color: %2;"
                                               " border-radius: 4px; padding: 0px 5px; }")
                                    .arg(rgb, color.name()));
    tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return tag;
}

QLabel *makeProjectBadge(const std::optional<QString> &projectName)
{
    const QString name = projectName.value_or(QString());
    QLabel *badge = makeTag(name.isEmpty() ? QStringLiteral("Project") : name, QColor(QStringLiteral("#6366F1")));
    badge->setObjectName(QStringLiteral("projectBadge"));
    return badge;
}

QLabel *makeIconLabel(LineIcon icon, const QColor &color, int size)
{
    auto *label = new QLabel;
    label->setPixmap(lineIcon(icon, color, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

QLabel *makeElidedLabel(const QString &text, int maxWidth, int pixelSize, bool bold)
{
    QLabel *label = new ElidedLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    if (bold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    if (maxWidth > 0)
        label->setMaximumWidth(maxWidth);
    return label;
}

QScrollArea *makePanelScroll(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("panelScroll"));
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

QScrollArea *makeRecordsBody(const QList<QWidget *> &items, bool grid)
{
    auto *body = new QWidget;
    body->setObjectName(grid ? QStringLiteral("recordsGrid") : QStringLiteral("recordsList"));
    if (grid) {
        auto *flow = new FlowLayout(12, body);
        flow->setContentsMargins(16, 16, 16, 16);
        for (QWidget *item : items)
            flow->addWidget(item);
    } else {
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(16, 12, 16, 16);
        column->setSpacing(2);
        for (QWidget *item : items)
            column->addWidget(item);
        column->addStretch(1);
    }
    return makePanelScroll(body);
}

QLabel *makeEmptyText(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("emptyText"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

SectionedBody::SectionedBody(const QString &objectName, bool grid)
    : _body(new QWidget), _column(new QVBoxLayout(_body)), _grid(grid)
{
    _body->setObjectName(objectName);
    _column->setContentsMargins(16, 12, 16, 16);
    _column->setSpacing(grid ? 10 : 2);
}

void SectionedBody::addItems(const QList<QWidget *> &items, bool indented)
{
    if (!_grid) {
        for (QWidget *item : items)
            _column->addWidget(item);
        return;
    }
    auto *cards = new QWidget;
    auto *flow = new FlowLayout(12, cards);
    flow->setContentsMargins(indented ? 8 : 0, 4, 0, 4);
    for (QWidget *item : items)
        flow->addWidget(item);
    _column->addWidget(cards);
}

void SectionedBody::addSection(QWidget *header, bool collapsed, const QList<QWidget *> &items, const QString &emptyText)
{
    _column->addWidget(header);
    if (collapsed)
        return;
    if (!items.isEmpty()) {
        addItems(items, true);
        return;
    }
    auto *none = new QLabel(emptyText);
    none->setObjectName(QStringLiteral("emptyGroup"));
    none->setForegroundRole(QPalette::PlaceholderText);
    none->setContentsMargins(32, 4, 0, 8);
    _column->addWidget(none);
}

void SectionedBody::addLoose(const QList<QWidget *> &items)
{
    if (!items.isEmpty())
        addItems(items, false);
}

QScrollArea *SectionedBody::finish()
{
    _column->addStretch(1);
    return makePanelScroll(_body);
}
