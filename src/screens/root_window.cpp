/*
 * Opens the main window at 1280 by 800 with a centred name label as its content, keeping the
 * container by reference.
 */
#include "screens/root_window.h"

#include "core/app_container.h"

#include <QLabel>

RootWindow::RootWindow(AppContainer &container, QWidget *parent)
    : QMainWindow(parent), _container(container)
{
    setWindowTitle(QStringLiteral("Tarvex"));
    resize(1280, 800);
    auto *placeholder = new QLabel(QStringLiteral("Tarvex"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}
