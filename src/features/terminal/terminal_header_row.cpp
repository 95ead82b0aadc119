#include "features/terminal/terminal_header_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// Keeps the whole text and shows it cut to the width the row leaves it.
class HeaderText : public QLabel {
public:
    void setWhole(const QString &text)
    {
        _whole = text;
        elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(_whole, Qt::ElideRight, contentsRect().width())); }

    QString _whole;
};

} // namespace

TerminalHeaderRow::TerminalHeaderRow(const QString &name, QWidget *parent)
    : QWidget(parent), _row(new QHBoxLayout(this)), _dot(new QLabel), _text(new HeaderText)
{
    setObjectName(name);
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#%1 { border-bottom: 1px solid palette(mid); }").arg(name));
    _row->setContentsMargins(10, 0, 4, 0);
    _row->setSpacing(4);
    _dot->setFixedSize(6, 6);
    _row->addWidget(_dot);
    _row->addSpacing(2);
    _text->setTextFormat(Qt::PlainText);
    _text->setMinimumWidth(40);
    _text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _row->addWidget(_text, 1);
}

void TerminalHeaderRow::setText(const QString &text)
{
    static_cast<HeaderText *>(_text)->setWhole(text);
}

void TerminalHeaderRow::setDotColor(const QColor &color)
{
    _dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(color.name()));
}

QToolButton *TerminalHeaderRow::addButton(const QString &name, bool labelled)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    if (labelled)
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addButton(button);
    return button;
}

void TerminalHeaderRow::addButton(QToolButton *button)
{
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(kHeight - 4);
    button->setIconSize(QSize(kIconPixels, kIconPixels));
    _row->addWidget(button);
}
