#pragma once

#include <QPushButton>

// A link-like button in the theme's text-button style.
QPushButton *makeTextButton(const QString &text = {}, QWidget *parent = nullptr);
// A full-width button in the theme's outlined style.
QPushButton *makeOutlinedButton(const QString &text = {}, QWidget *parent = nullptr);
