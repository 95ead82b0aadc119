/*
 * Runs the worker's event loop, then its leftover events, then deletes it.
 */
#include "core/connection_thread.h"

#include <QCoreApplication>

void ConnectionThread::run()
{
    exec();
    QCoreApplication::sendPostedEvents();
    delete _worker;
}
