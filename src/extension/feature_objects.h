#pragma once

#include <QtGlobal>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

// What a feature builds and owns (its cloud lists, its services). The registry keeps them
// while the app runs and lends them by type to the features that declare the owner, so
// the app holds no feature's objects. They go newest first, after every view and hook.
class FeatureObjects {
public:
    FeatureObjects() = default;
    FeatureObjects(FeatureObjects &&) = default;
    FeatureObjects &operator=(FeatureObjects &&) = default;
    ~FeatureObjects()
    {
        while (!_objects.empty())
            _objects.pop_back();
    }

    template <typename T>
    T &keep(std::unique_ptr<T> object)
    {
        T &kept = *object;
        _objects.emplace_back(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(object)));
        return kept;
    }

    // The object of that type; null when none is kept.
    template <typename T>
    T *find() const
    {
        for (const auto &[type, object] : _objects)
            if (type == std::type_index(typeid(T)))
                return static_cast<T *>(object.get());
        return nullptr;
    }

    void takeAll(FeatureObjects &&other)
    {
        for (auto &entry : other._objects)
            _objects.push_back(std::move(entry));
        other._objects.clear();
    }

private:
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> _objects;
};
