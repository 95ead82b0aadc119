// Items oldest first in one vector used as a ring: adding at the back and dropping at the
// front move no other item, and once the ring has grown nothing is allocated (a deque takes
// and frees a block every few items).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

namespace tarvex::vt {

template <typename T>
class Ring {
public:
    // Holds at most `limit` items at once: it never grows past that.
    explicit Ring(size_t limit) : _limit(std::max<size_t>(limit, 1)) {}
    size_t size() const { return _count; }
    bool empty() const { return _count == 0; }
    T &operator[](size_t i) { return _slots[slot(i)]; }
    const T &operator[](size_t i) const { return _slots[slot(i)]; }
    T &front() { return _slots[_head]; }
    T &back() { return _slots[slot(_count - 1)]; }
    const T &back() const { return _slots[slot(_count - 1)]; }

    // A new item at the back: the slot as an item that left it or a new one.
    T &push_back()
    {
        if (_count == _slotCount)
            grow();
        ++_count;
        return _slots[slot(_count - 1)];
    }
    // In a ring at its limit, the front item as it is becomes the back one (take what it owns first).
    T &rotate()
    {
        assert(_count == _limit && _slotCount == _limit);
        T &front = _slots[_head];
        _head = _head + 1 == _slotCount ? 0 : _head + 1;
        return front;
    }
    bool full() const { return _count == _limit; }
    // The front item's slot stays as it is until it is reused; take what it owns first.
    void pop_front()
    {
        _head = _head + 1 == _slotCount ? 0 : _head + 1;
        --_count;
    }
    void pop_back() { --_count; }
    void clear()
    {
        std::vector<T>().swap(_slots);
        _head = _count = _slotCount = 0;
    }

    template <typename F>
    void forEach(F &&f)
    {
        for (size_t i = 0; i < _count; ++i)
            f(_slots[slot(i)]);
    }

private:
    size_t slot(size_t i) const
    {
        const size_t s = _head + i;
        return s >= _slotCount ? s - _slotCount : s;
    }
    void grow()
    {
        std::vector<T> next(std::max(_count + 1, std::min(_limit, std::max<size_t>(16, _slotCount * 2))));
        for (size_t i = 0; i < _count; ++i)
            next[i] = std::move(_slots[slot(i)]);
        _slots = std::move(next);
        _slotCount = _slots.size();
        _head = 0;
    }

    size_t _limit;
    std::vector<T> _slots;
    size_t _slotCount = 0; // _slots.size(), kept: the vector would divide by sizeof(T) for it
    size_t _head = 0;
    size_t _count = 0;
};

} // namespace tarvex::vt
