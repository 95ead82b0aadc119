#pragma once

#include <QColor>
#include <QIcon>

enum class LineIcon { Eye, EyeOff, CheckCircle, LogOut };

// A stroked 24x24 icon drawn in the given colour, sharp at every device pixel ratio.
QIcon lineIcon(LineIcon icon, const QColor &color, int size = 18);
