#pragma once

#include "ssh/sftp_channel.h"
#include "ssh/ssh_error.h"

#include <QPointer>

// The channel a remote walk or save goes on with; one closed midway ends it as "Not connected.".
inline SftpChannel *connectedChannel(const QPointer<SftpChannel> &channel)
{
    if (!channel)
        throw SshError::notConnected();
    return channel;
}
