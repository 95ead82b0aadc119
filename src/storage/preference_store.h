#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// The key-value preference store of this app install. Failures throw AppError.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<QVariant> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
};
