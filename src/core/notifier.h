#pragma once

#include <QObject>
#include <utility>

// A state holder: one immutable value, replaced whole on every change.
class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

template <typename State>
class StateNotifier : public Notifier {
public:
    explicit StateNotifier(State initial = State{}, QObject *parent = nullptr)
        : Notifier(parent), _state(std::move(initial)) {}

    const State &state() const { return _state; }

protected:
    // Publishes a new value; readers never see a half-applied change.
    void setState(State next)
    {
        _state = std::move(next);
        emit changed();
    }

private:
    State _state;
};

// A plain shared value with a setter for screens (navigation state and the like).
template <typename T>
class ValueNotifier : public StateNotifier<T> {
public:
    using StateNotifier<T>::StateNotifier;
    void set(T value)
    {
        if (value == this->state())
            return;
        this->setState(std::move(value));
    }
};
