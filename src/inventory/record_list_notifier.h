#pragma once

#include "core/json_read.h"
#include "core/notifier.h"
#include "cloud/api_service.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

// Reads every element of a list reply with T::fromJson; an element that is not an
// object fails the whole read ("Invalid <what>.").
template <typename T>
QList<T> readRecordList(const QJsonArray &array, const QString &what)
{
    QList<T> records;
    records.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            json::failInvalid(what);
        records.append(T::fromJson(element.toObject()));
    }
    return records;
}

// A cloud list mirrored as it comes, in the cloud's order: a fetch replaces it whole once
// the reply is read, and every write is one request followed by a full re-fetch (nothing
// is patched locally). Failures reach the caller and leave the list as it was; a failed
// write re-fetches nothing. Overlapping fetches are not serialised, but only the one
// started last may set the list: an older reply that arrives later would bring back
// what a write since removed. A fetch that finishes after clear() (sign-out) is dropped.
template <typename T>
class RecordListNotifier : public StateNotifier<QList<T>> {
public:
    // path: the collection, e.g. "/hosts"; what: the record's name in read errors.
    RecordListNotifier(ApiService &api, QString path, QString what, QObject *parent = nullptr)
        : StateNotifier<QList<T>>({}, parent), _api(api), _path(std::move(path)), _what(std::move(what)) {}

    QCoro::Task<> fetch()
    {
        const quint64 generation = ++_generation;
        const QJsonArray reply = co_await _api.getList(_path);
        QList<T> records = co_await prepared(readRecordList<T>(reply, _what));
        if (generation == _generation)
            this->setState(std::move(records));
    }

    // POST, then fetch; answers the cloud's reply to the POST.
    QCoro::Task<QJsonObject> create(QJsonObject body)
    {
        const QJsonObject reply = co_await _api.post(_path, std::move(body));
        co_await fetch();
        co_return reply;
    }

    QCoro::Task<QJsonObject> update(qint64 id, QJsonObject body)
    {
        const QJsonObject reply = co_await _api.put(itemPath(id), std::move(body));
        co_await fetch();
        co_return reply;
    }

    QCoro::Task<> remove(qint64 id)
    {
        co_await _api.del(itemPath(id));
        removed(id);
        co_await fetch();
    }

    // The signed-out state: empty, and fetches under way are dropped.
    void clear()
    {
        ++_generation;
        this->setState({});
    }

protected:
    QString itemPath(qint64 id) const { return _path + QLatin1Char('/') + QString::number(id); }
    // The records of a fetch as the state keeps them (opened, sorted).
    virtual QCoro::Task<QList<T>> prepared(QList<T> records) { co_return records; }
    // Runs after a successful DELETE, before the re-fetch.
    virtual void removed(qint64) {}

    ApiService &_api;

private:
    QString _path;
    QString _what;
    quint64 _generation = 0;
};
