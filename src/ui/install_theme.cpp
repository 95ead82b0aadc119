/*
 * Hands font, palette and style sheet to the running QApplication, which must exist.
 */
#include "ui/install_theme.h"

#include "config/theme.h"

#include <QApplication>

void installTheme(const ThemeDescription &theme)
{
    QApplication::setFont(theme.font);
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
}
