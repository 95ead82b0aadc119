/*
 * Builds the row as a horizontal layout of dot, stretching text and appended buttons; both
 * addButton overloads end in the same styling code.
 */
#include "features/terminal/terminal_header_row.h"

#include "ui/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

TerminalHeaderRow::TerminalHeaderRow(const QString &name, QWidget *parent)
    : QWidget(parent), _row(new QHBoxLayout(this)), _dot(new QLabel), _text(new ElidedLabel)
{
    setObjectName(name);
    setFixedHeight(kHeight);
    // A QWidget subclass needs this attribute to paint the style sheet's border; the "#name"
    // selector below keeps that border off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#%1 { border-bottom: 1px solid palette(mid); }").arg(name));
    _row->setContentsMargins(10, 0, 4, 0);
    _row->setSpacing(4);
    _dot->setFixedSize(6, 6);
    _row->addWidget(_dot);
    _row->addSpacing(2);
    _text->setMinimumWidth(40);
    // Ignored drops the text's own width from the layout, so a long title cannot widen the row.
    _text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _row->addWidget(_text, 1);
}

QLabel *TerminalHeaderRow::text() const
{
    return _text;
}

void TerminalHeaderRow::setText(const QString &text)
{
    _text->setFullText(text);
}

void TerminalHeaderRow::setDotColor(const QColor &color)
{
    // A radius of 3 on the 6 by 6 label makes it a circle.
    _dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(color.name()));
}

QToolButton *TerminalHeaderRow::addButton(const QString &name, bool labelled)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    if (labelled)
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The layout gives the parentless button its parent, this row.
    addButton(button);
    return button;
}

void TerminalHeaderRow::addButton(QToolButton *button)
{
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(kHeight - 4);
    button->setIconSize(QSize(kIconPixels, kIconPixels));
    _row->addWidget(button);
}
