#include "ui/line_clamped_label.h"

#include <QTextLayout>

LineClampedLabel::LineClampedLabel(int maxLines, QWidget *parent) : QLabel(parent), _maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    // The lines are broken here; the width comes from the layout, never from the text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void LineClampedLabel::setFullText(const QString &text)
{
    _text = text;
    // A hidden label is laid out again before it shows: its lines are broken then, at the
    // width it shows at, not now at one it may never have.
    if (isVisible()) {
        clamp();
        return;
    }
    _stale = true;
    setText(flatText());
}

void LineClampedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    clamp();
}

void LineClampedLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    if (_stale)
        clamp();
}

QString LineClampedLabel::flatText() const
{
    return QString(_text).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void LineClampedLabel::clamp()
{
    _stale = false;
    const int width = contentsRect().width();
    const QString flat = flatText();
    if (width <= 0) {
        setText(flat);
        return;
    }
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == _maxLines - 1) {
            lines << fontMetrics().elidedText(flat.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        lines << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    setText(lines.join(QLatin1Char('\n')));
}
