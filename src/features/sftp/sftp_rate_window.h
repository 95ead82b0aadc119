#pragma once

#include <QtGlobal>
#include <deque>
#include <utility>

// The rate of a transfer from the bytes it moved over the last seconds of the whole job,
// so a folder of many files shows what it moves now, not what its current file moved.
class SftpRateWindow {
public:
    // `moved`: bytes moved since the attempt began (resumed bytes never count), read at
    // `ms` of a steady clock.
    void add(qint64 ms, qint64 moved);
    void clear() { _samples.clear(); }
    // 0 until half a second has been seen.
    qint64 bytesPerSecond() const;

private:
    std::deque<std::pair<qint64, qint64>> _samples;
};
