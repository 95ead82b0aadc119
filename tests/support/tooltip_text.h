#pragma once

#include <QTextDocument>
#include <QWidget>

// What a tooltip shows: outside text is handed to Qt escaped as rich text, so tests compare
// the text a person reads, not the markup around it.
inline QString tooltipText(const QWidget *widget)
{
    QTextDocument document;
    document.setHtml(widget->toolTip());
    return document.toPlainText();
}
