/*
 * Shows one feedback message and narrows wrapped text so that its lines come out nearly even. A
 * new text and a resize both end in balanceLines, which measures with a layout of its own and
 * changes only the side margins; the label still does the real wrapping.
 */
#include "ui/status_text.h"

#include <QTextLayout>

StatusText::StatusText(Kind kind, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setProperty("statusKind", kind == Error ? "error" : kind == Success ? "success" : "note");
    if (kind != Note) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, kind == Error ? errorColor() : successColor());
        setPalette(colours);
    }
    setVisible(false);
}

// QLabel::setText is not virtual, so a call through a QLabel pointer would skip the hiding and
// balancing done here.
void StatusText::setText(const QString &text)
{
    QLabel::setText(text);
    setVisible(!text.isEmpty());
    balanceLines();
}

void StatusText::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    balanceLines();
}

int StatusText::linesAt(int width) const
{
    QTextLayout layout(text(), font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// Equal side margins narrow the text to the least width that needs no more lines
// than the whole width does; the label's own wrapping then does the rest.
void StatusText::balanceLines()
{
    // Measuring and the label's document may round differently by a pixel.
    constexpr int kSlack = 2;
    // The full width, not the part inside the margins, so the margins set by the last call do not
    // narrow this measurement.
    const int available = width();
    int side = 0;
    // An empty text or a label without width counts as 0 lines, which puts the margins back to 0.
    const int lines = text().isEmpty() || available <= 0 ? 0 : linesAt(available);
    if (lines > 1) {
        int low = available / 2;
        int high = available;
        while (low < high) {
            const int middle = (low + high) / 2;
            if (linesAt(middle) <= lines)
                high = middle;
            else
                low = middle + 1;
        }
        // With 400 available and a search that ends at 210, each side gets (400 - 210 - 2) / 2 =
        // 94, leaving 212 for the text.
        side = std::max(0, (available - high - kSlack) / 2);
    }
    if (contentsMargins().left() != side)
        setContentsMargins(side, 0, side, 0);
}

QColor StatusText::errorColor()
{
    return QColor(0xEF, 0x44, 0x44);
}

QColor StatusText::successColor()
{
    return QColor(0x22, 0xC5, 0x5E);
}
