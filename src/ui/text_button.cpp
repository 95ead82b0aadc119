/*
 * Builds two kinds of push button, told apart by their buttonStyle property, "text" or "outlined".
 * A button made without a parent belongs to the caller.
 */
#include "ui/text_button.h"

QPushButton *makeTextButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("buttonStyle", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    return button;
}

QPushButton *makeOutlinedButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("buttonStyle", QStringLiteral("outlined"));
    button->setMinimumHeight(40);
    return button;
}
