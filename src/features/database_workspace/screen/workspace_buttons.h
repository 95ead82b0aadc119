#pragma once

#include "ui/line_icons.h"

class QMenu;
class QToolButton;
class QWidget;

// The workspace screen's flat icon buttons: a 16-pixel icon in the text colour.
QToolButton *workspaceIconButton(LineIcon icon, QWidget *parent);
// The same, opening the menu at a press, without the menu arrow.
QToolButton *workspaceMenuButton(LineIcon icon, QMenu *menu, QWidget *parent);
