/*
 * Estimates a rate from the oldest and newest of a sliding queue of cumulative byte counts;
 * samples must arrive in time order.
 */
#include "features/sftp/sftp_rate_window.h"

#include <cmath>

namespace {

constexpr qint64 kRateWindowMs = 10000;
constexpr qint64 kRateMinimumMs = 500;

} // namespace

void SftpRateWindow::add(qint64 ms, qint64 moved)
{
    _samples.emplace_back(ms, moved);
    // Keeps one sample at or before the window's start, so the window stays full.
    while (_samples.size() > 2 && _samples[1].first <= ms - kRateWindowMs)
        _samples.pop_front();
}

qint64 SftpRateWindow::bytesPerSecond() const
{
    if (_samples.size() < 2)
        return 0;
    const auto &[firstMs, firstMoved] = _samples.front();
    const auto &[lastMs, lastMoved] = _samples.back();
    const qint64 span = lastMs - firstMs;
    // Too short a span, or a count that did not grow, gives 0. Otherwise 8000 bytes over 4000 ms
    // give 2000.
    if (span < kRateMinimumMs || lastMoved <= firstMoved)
        return 0;
    return qint64(std::llround(double(lastMoved - firstMoved) * 1000.0 / double(span)));
}
