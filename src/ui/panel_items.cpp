/*
 * Builds small, ready-styled widgets for panels. Each function returns a new widget without a
 * parent, so the caller must put it in a layout or give it an owner. The builders keep no state
 * and do not depend on one another.
 */
#include "ui/panel_items.h"

#include <QLabel>
#include <QScrollArea>
#include "ui/elided_label.h"
#include "ui/plain_label.h"

QLabel *makeTag(const QString &text, const QColor &color, bool filled, int pixelSize)
{
    auto *tag = new QLabel(text);
    tag->setObjectName(QStringLiteral("tag"));
    tag->setTextFormat(Qt::PlainText);
    QFont font = tag->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::DemiBold);
    tag->setFont(font);
    // The style sheet needs the channels apart to add its own alpha, so the alpha of the given
    // colour is not used.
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
    label->setToolTip(plainToolTip(text));
    // The low minimum lets a layout squeeze the label below its text's width, which is when the
    // ellipsis is needed.
    label->setMinimumWidth(10);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    if (bold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    // Zero or a negative maxWidth, such as the default -1, sets no limit.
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
    // setWidget turns the content's background filling on, so this must come after it; earlier, it
    // would be undone and the panel behind would be covered.
    content->setAutoFillBackground(false);
    return scroll;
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
