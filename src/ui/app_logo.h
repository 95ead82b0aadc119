#pragma once

#include <QIcon>
#include <QPixmap>

// The product mark: a terminal prompt on an indigo rounded tile.
QPixmap appLogo(int size);
// The mark at the sizes window managers and task bars ask for.
QIcon appIcon();
