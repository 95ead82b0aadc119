#pragma once

#include <QFont>
#include <QList>

class QObject;

// Loads the fonts of a screen about to be built while the UI thread has little else to do
// (the loading screen waits for the session check): the system's font list is read on
// the thread pool, then the fonts are loaded on this thread, one a turn of the event loop.
// Stops when `owner` goes.
void warmUpFonts(QObject *owner, QList<QFont> fonts);
