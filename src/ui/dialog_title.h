#pragma once

#include <QLabel>

// The bold title line every app dialog starts with.
inline QLabel *makeDialogTitle(QWidget *parent = nullptr)
{
    auto *title = new QLabel(parent);
    title->setObjectName(QStringLiteral("dialogTitle"));
    QFont font = title->font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    return title;
}
