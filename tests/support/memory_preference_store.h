/*
 * Backs the store with a plain map that tests fill, inspect and break through public fields. A
 * refused write or removal throws before the map is touched, so its contents stay as they were.
 */
#pragma once

#include "core/errors.h"
#include "storage/preference_store.h"

#include <QMap>

// Preferences in memory; failWrites makes every write throw like a broken disk.
class MemoryPreferenceStore : public PreferenceStore {
public:
    std::optional<QVariant> value(const QString &key) const override
    {
        // Counted before the lookup, so asking for a missing key counts too.
        ++reads;
        if (!values.contains(key))
            return std::nullopt;
        return values.value(key);
    }
    void setValue(const QString &key, const QVariant &value) override
    {
        if (failWrites)
            throw AppError(QStringLiteral("preference store is read-only"));
        values.insert(key, value);
    }
    void remove(const QString &key) override
    {
        if (failWrites)
            throw AppError(QStringLiteral("preference store is read-only"));
        values.remove(key);
    }

    QMap<QString, QVariant> values;
    bool failWrites = false;
    mutable int reads = 0;
};
