#include "ui/panel_items.h"

#include <QLabel>
#include <QScrollArea>
#include "ui/plain_label.h"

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
