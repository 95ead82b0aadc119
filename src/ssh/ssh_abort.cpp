/*
 * Sets the abort flag before taking the lock, so a socket registered before or after the abort
 * gets shut down.
 */
#include "ssh/ssh_abort.h"

#include <sys/socket.h>

void SshAbort::abort()
{
    _aborted = true;
    const std::lock_guard lock(_mutex);
    if (_fd >= 0)
        ::shutdown(_fd, SHUT_RDWR);
}

void SshAbort::registerSocket(int fd)
{
    const std::lock_guard lock(_mutex);
    _fd = fd;
    if (_aborted)
        ::shutdown(_fd, SHUT_RDWR);
}

void SshAbort::withdrawSocket()
{
    const std::lock_guard lock(_mutex);
    _fd = -1;
}
