// Whether a record is stationary: the reverse arrangements test for a
// trend in the mean squares of successive intervals (Bendat & Piersol,
// Random Data, 4th ed., section 4.5.2): under stationarity the statistic
// has mean N (N - 1) / 4 and variance N (2N + 5)(N - 1) / 72, and its
// acceptance region is taken from the normal distribution with them, which
// holds 95 % of the exact distribution at 5 % from N = 10 up).
#pragma once

#include "engine/accumulate.h"

#include <cstdint>

namespace spectrel {

// The test's outcome at significance alpha.
struct stationarity {
    bool tested = false;        // false: fewer than min_intervals intervals
    int intervals = 0;          // N
    std::int32_t group = 1;     // segments per interval
    double statistic = 0.0;     // A, the number of reverse arrangements
    double mean = 0.0;          // its mean under stationarity, N (N - 1) / 4
    double low = 0.0;           // the acceptance region, low <= A <= high
    double high = 0.0;
    double alpha = 0.05;
    bool pass = true;
};

// The fewest intervals the test is made with (the smallest of Bendat &
// Piersol's table).
constexpr int min_intervals = 10;

// The reverse arrangements test of t's intervals at significance alpha:
// A counts the pairs i < j whose value x_i exceeds x_j.
stationarity reverse_arrangements(const trend_test& t, double alpha);

}  // namespace spectrel
