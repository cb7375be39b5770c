// What a run keeps of its segments' spectra, in storage sized by its plan
// and set up once per run (nothing is allocated per segment): per channel
// the power sums of the lines 0 to n/2 (the mean PSD) and, when asked, each
// line's largest power over the segments (max hold); per pair of channels
// the cross sums conj(X_a) X_b (the cross-spectral density, scipy's csd(a,
// b)); and per channel the segments' mean squares for the stationarity test.
// The sums of the mean are added line by line in segment order, as the
// classic PSD has always been.
#pragma once

#include "engine/plan.h"
#include "engine/spectral.h"
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spectrel {

// The intervals of the stationarity test (engine/report/stationarity.h), kept in fixed memory whatever the record's
// length: at most `cap` values, each the mean of `group()` consecutive
// segments' mean squares. When the values fill up, neighbours are merged
// and the group doubles; a group still being filled at the end is left out.
class trend_test {
public:
    static constexpr int cap = 100;

    void add(double mean_square);

    int size() const { return n_; }
    double value(int i) const { return v_[i]; }
    std::int32_t group() const { return group_; }

private:
    double v_[cap] = {};
    int n_ = 0;
    std::int32_t group_ = 1;
    double part_ = 0.0;
    std::int32_t in_part_ = 0;
};

// Two channels of a run, by index (0 for the first analysed).
struct channel_pair {
    int a = 0;
    int b = 0;
    bool operator==(const channel_pair& o) const { return a == o.a && b == o.b; }
};

// A complex value in double precision.
struct dpair {
    double re = 0.0;
    double im = 0.0;
};

// What a run accumulates besides the mean: max hold, the cross sums of these
// pairs, and the stationarity test's figures.
struct accumulation {
    bool max_hold = false;
    std::vector<channel_pair> pairs;
    bool stationarity = true;
};

class accumulators {
public:
    // Clears and sizes everything for segments of plan p over `channels`
    // channels.
    void setup(const plan& p, int channels, const accumulation& what);

    // One segment's spectra, X[k] that of channel k (lines 0 to n/2 used).
    void add(const cpair* const* X);

    std::int32_t lines() const { return lines_; }
    std::int32_t nave() const { return nave_; }
    int channels() const { return channels_; }

    // Channel k's power sums, sum over segments of |X[j]|^2, lines 0 to n/2.
    const double* power(int k) const { return power_.data() + off(k); }
    // Channel k's largest |X[j]|^2 over the segments (nullptr without max hold).
    const double* peak(int k) const
    {
        return peak_.empty() ? nullptr : peak_.data() + off(k);
    }
    const std::vector<channel_pair>& pairs() const { return what_.pairs; }
    // Pair q's cross sums, sum over segments of conj(X_a[j]) X_b[j].
    const dpair* cross(int q) const { return cross_.data() + off(q); }
    // Channel k's segments' mean squares, as the stationarity test takes them.
    const trend_test& trend(int k) const { return trend_[static_cast<std::size_t>(k)]; }

private:
    std::size_t off(int k) const { return static_cast<std::size_t>(k) * static_cast<std::size_t>(lines_); }

    accumulation what_;
    std::int32_t lines_ = 0;
    int channels_ = 0;
    std::int32_t nave_ = 0;
    std::int32_t spacing_ = 1;   // every spacing-th segment feeds the stationarity test
    platform::large_vector<double> power_;
    platform::large_vector<double> peak_;
    platform::large_vector<dpair> cross_;
    std::vector<trend_test> trend_;
};

// The mean square of a segment from its spectrum X[j]/n, lines 0 to n/2
// (Parseval: the power of the conditioned segment).
double mean_square(const cpair* X, std::int32_t lines);

}  // namespace spectrel
