#pragma once

#include "features/database_services/profiles/database_profiles_notifier.h"

#include <QStringList>
#include <QTimer>
#include <qcoro/qcorosignal.h>

// A profile store answering a turn of the event loop later, as the cloud does. It loads
// `loaded`, names each call in `calls`, gives a created profile the cloud's id ("cloud-"
// and its name) and keeps each updated one in `saved`.
class LaterProfileStore : public DatabaseProfileStore {
public:
    QList<DatabaseProfile> loaded;
    QStringList calls;
    QList<DatabaseProfile> saved;

    QCoro::Task<QList<DatabaseProfile>> load() override
    {
        co_await later();
        co_return loaded;
    }
    QCoro::Task<DatabaseProfile> create(DatabaseProfile profile) override
    {
        calls.append("create " + profile.name);
        co_await later();
        calls.append("created " + profile.name);
        profile.id = "cloud-" + profile.name;
        co_return profile;
    }
    QCoro::Task<DatabaseProfile> update(DatabaseProfile profile) override
    {
        calls.append("update " + profile.name);
        co_await later();
        saved.append(profile);
        co_return profile;
    }
    QCoro::Task<> remove(QString) override { co_return; }

private:
    static QCoro::Task<> later()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(1);
        co_await qCoro(&timer, &QTimer::timeout);
    }
};
