#pragma once

#include <QPixmap>

// The product mark: a terminal prompt on an indigo rounded tile.
QPixmap appLogo(int size);
