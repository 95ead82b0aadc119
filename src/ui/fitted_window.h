#pragma once

class QWidget;

// Shows a top-level window at its own size, or maximized when that size and a frame around it
// do not fit the free area of its screen (a window of 1280 x 800 on a screen of that size would
// lose its bottom edge below the screen).
void showFitted(QWidget *window);
