#pragma once

#include "core/json_read.h"
#include "core/notifier.h"
#include "cloud/api_service.h"
#include "core/worker_thread.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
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

// What a fetch changed in a list of records with ids: whether the ids stayed the same, in the
// same order, and the ids of the records that differ from those held before. Unknown (no
// same ids) for records without ids and for a list set otherwise.
struct RecordListChange {
    bool sameIds = false;
    QSet<qint64> changed;
};

// Where a record of `read` equals the one of `shown` with its id, the shown one is kept:
// what reads the list then finds the unchanged records sharing their texts with those it
// compared last, which compare at once. Answers what changed.
template <typename T>
RecordListChange keepUnchangedRecords(QList<T> &read, const QList<T> &shown)
{
    RecordListChange change;
    if constexpr (requires(const T &a) {
                      { a.id } -> std::convertible_to<qint64>;
                      { a == a } -> std::convertible_to<bool>;
                  }) {
        QHash<qint64, qsizetype> shownAt;
        shownAt.reserve(shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i)
            shownAt.insert(shown.at(i).id, i);
        change.sameIds = read.size() == shown.size();
        for (qsizetype i = 0; i < read.size(); ++i) {
            T &record = read[i];
            change.sameIds = change.sameIds && shown.at(i).id == record.id;
            const auto found = shownAt.constFind(record.id);
            if (found != shownAt.cend() && shown.at(*found) == record)
                record = shown.at(*found);
            else
                change.changed.insert(record.id);
        }
    }
    return change;
}

// A cloud list mirrored as it comes, in the cloud's order: a fetch replaces it whole once
// the reply is read, and every write is one request followed by a full re-fetch (nothing
// is patched locally). Failures reach the caller and leave the list as it was; a failed
// write re-fetches nothing. Overlapping fetches are not serialised, but only the one
// started last may set the list: an older reply that arrives later would bring back
// what a write since removed. A fetch that finishes after clear() (sign-out) is dropped,
// and one whose notifier was destroyed meanwhile touches nothing of it.
template <typename T>
class RecordListNotifier : public StateNotifier<QList<T>> {
public:
    // path: the collection, e.g. "/hosts"; what: the record's name in read errors.
    RecordListNotifier(ApiService &api, QString path, QString what, QObject *parent = nullptr)
        : StateNotifier<QList<T>>({}, parent), _api(api), _path(std::move(path)), _what(std::move(what)) {}

    QCoro::Task<> fetch()
    {
        // The list's owner may go while a request or the reading is under way (a sign-out
        // ends a feature's lists): nothing of it is touched after that.
        const QPointer<QObject> self(this);
        const quint64 generation = ++_generation;
        const ApiService::ListReply reply = co_await _api.getListReply(_path);
        if (!self)
            co_return;
        // Decoded, read and matched against the list as it stands on the thread pool: a
        // list of ten thousand records costs the thread that paints only the swap. The
        // list held is shared, never changed in place, so the copy is safe to read there.
        auto read = std::make_shared<QList<T>>();
        auto change = std::make_shared<RecordListChange>();
        const QList<T> shown = this->state();
        const QString what = _what;
        const std::function<void()> readList = [reply, shown, what, read, change] {
            *read = readRecordList<T>(reply.decode(), what);
            *change = keepUnchangedRecords(*read, shown);
        };
        co_await runOnWorkerThread(readList);
        if (!self)
            co_return;
        QList<T> records = co_await prepared(std::move(*read));
        if (!self || generation != _generation)
            co_return;
        // Known only for the list it was made against, and only while preparing kept the order.
        _changeOf = {};
        if (this->state().constData() == shown.constData()) {
            _lastChange = std::move(*change);
            _lastChange.sameIds = _lastChange.sameIds && sameIdOrder(records, shown);
            _changeOf = records;
        }
        this->setState(std::move(records));
    }

    // What the fetch that set the list now held changed; unknown after any other change.
    RecordListChange lastChange() const
    {
        const bool current = !_changeOf.isEmpty() && this->state().constData() == _changeOf.constData();
        return current ? _lastChange : RecordListChange{};
    }

    // POST, then fetch; answers the cloud's reply to the POST.
    QCoro::Task<QJsonObject> create(QJsonObject body)
    {
        const QPointer<QObject> self(this);
        const QJsonObject reply = co_await _api.post(_path, std::move(body));
        if (self)
            co_await fetch();
        co_return reply;
    }

    QCoro::Task<QJsonObject> update(qint64 id, QJsonObject body)
    {
        const QPointer<QObject> self(this);
        const QJsonObject reply = co_await _api.put(itemPath(id), std::move(body));
        if (self)
            co_await fetch();
        co_return reply;
    }

    QCoro::Task<> remove(qint64 id)
    {
        const QPointer<QObject> self(this);
        co_await _api.del(itemPath(id));
        if (!self)
            co_return;
        removed(id);
        co_await fetch();
    }

    // The signed-out state: empty, and fetches under way are dropped.
    void clear()
    {
        ++_generation;
        _changeOf = {};
        this->setState({});
    }

protected:
    static bool sameIdOrder(const QList<T> &a, const QList<T> &b)
    {
        if constexpr (requires(const T &record) { record.id; })
            return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                              [](const T &x, const T &y) { return x.id == y.id; });
        return false;
    }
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
    RecordListChange _lastChange;
    // The list _lastChange describes, held so that no later list can take its place in memory.
    QList<T> _changeOf;
};
