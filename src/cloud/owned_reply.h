#pragma once

#include <QNetworkReply>
#include <QPointer>

// A network reply a task awaits, held by the task's frame: it goes once the event that
// finished it has been handled, unless its manager took it first (a cancelled task's frame
// may go after its owner and the manager with it).
struct OwnedReply {
    QPointer<QNetworkReply> reply;

    ~OwnedReply()
    {
        if (reply)
            reply->deleteLater();
    }
};
