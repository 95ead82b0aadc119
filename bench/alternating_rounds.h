#pragma once

// Two sides timed alike: every round runs both, the one going first alternating, and
// prints their times; the last line gives both medians and their ratio (first / second).
#include <QList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

namespace alternating_rounds {

// `run(side, round)` answers side 0's or side 1's time in ms, negative when it failed.
// Answers the medians of both sides.
inline std::pair<qint64, qint64> run(int rounds, const char *first, const char *second,
                                     const std::function<qint64(int side, int round)> &run)
{
    QList<qint64> times[2];
    std::printf("%-6s %12s %12s\n", "round", first, second);
    for (int round = 0; round < rounds; ++round) {
        qint64 figures[2] = {-1, -1};
        for (int turn = 0; turn < 2; ++turn) {
            const int side = (round + turn) % 2;
            figures[side] = run(side, round);
            times[side].append(figures[side]);
        }
        std::printf("%-6d %12lld %12lld\n", round + 1, static_cast<long long>(figures[0]), static_cast<long long>(figures[1]));
        std::fflush(stdout);
    }
    qint64 medians[2];
    for (int side = 0; side < 2; ++side) {
        std::sort(times[side].begin(), times[side].end());
        medians[side] = times[side].isEmpty() ? -1 : times[side].at(times[side].size() / 2);
    }
    std::printf("median %12lld %12lld   %s / %s = %.2f\n", static_cast<long long>(medians[0]), static_cast<long long>(medians[1]),
                first, second, medians[1] > 0 ? double(medians[0]) / double(medians[1]) : 0.0);
    return {medians[0], medians[1]};
}

} // namespace alternating_rounds
