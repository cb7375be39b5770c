// The run's accumulators.
#include "engine/accumulate.h"

#include "engine/lanes.h"

#include <algorithm>

namespace spectrel {

// Averages consecutive values in groups of group_ and keeps at most cap averages, so a run of any
// length fits in fixed storage.
void trend_test::add(double mean_square)
{
    part_ += mean_square;
    if (++in_part_ < group_) return;
    // When the store is full, neighbouring averages merge in pairs and the group size doubles.
    // part_ is deliberately not cleared: with group_ at 4, its four values become the first half
    // of a group of 8, and in_part_ restarts at 4.
    if (n_ == cap) {
        for (int i = 0; i < cap / 2; ++i) v_[i] = 0.5 * (v_[2 * i] + v_[2 * i + 1]);
        n_ = cap / 2;
        group_ *= 2;
        // The group just completed is half of a new one.
        in_part_ = group_ / 2;
        return;
    }
    v_[n_++] = part_ / group_;
    part_ = 0.0;
    in_part_ = 0;
}

void accumulators::setup(const plan& p, int channels, const accumulation& what)
{
    what_ = what;
    lines_ = spectrum_lines(p);
    channels_ = channels;
    nave_ = 0;
    const auto size = static_cast<std::size_t>(channels) * static_cast<std::size_t>(lines_);
    power_.assign(size, 0.0);
    // An empty peak_ is also what tells add() to skip the max hold.
    if (what.max_hold)
        peak_.assign(size, 0.0);
    else
        peak_.clear();
    cross_.assign(what.pairs.size() * static_cast<std::size_t>(lines_), dpair{});
    // Segments that overlap by more than half are strongly correlated: the
    // test takes segments at least half a segment apart.
    spacing_ = std::max<std::int32_t>(1, (p.nhs + p.nstep - 1) / std::max<std::int32_t>(1, p.nstep));
    trend_.assign(what.stationarity ? static_cast<std::size_t>(channels) : 0, trend_test{});
}

double mean_square(const cpair* X, std::int32_t lines)
{
    // Every line but DC and Nyquist stands for itself and its negative twin.
    double s = 0.0;
    for (std::int32_t j = 1; j + 1 < lines; ++j) s += wide(X[j].re) * wide(X[j].re) + wide(X[j].im) * wide(X[j].im);
    s *= 2.0;
    s += wide(X[0].re) * wide(X[0].re) + wide(X[0].im) * wide(X[0].im);
    // With a single line, X[0] is also the last one and must not be counted twice.
    if (lines > 1) {
        const cpair& q = X[lines - 1];
        s += wide(q.re) * wide(q.re) + wide(q.im) * wide(q.im);
    }
    return s;
}

// X needs one spectrum of lines_ values per channel, and the pairs index it unchecked. The totals
// stay undivided sums.
SPECTREL_LANES void accumulators::add(const cpair* const* X)
{
    const std::int32_t L = lines_;
    for (int k = 0; k < channels_; ++k) {
        const cpair* x = X[k];
        double* sum = power_.data() + off(k);
        for (std::int32_t j = 0; j < L; ++j) sum[j] += wide(x[j].re) * wide(x[j].re) + wide(x[j].im) * wide(x[j].im);
        if (!peak_.empty()) {
            double* top = peak_.data() + off(k);
            for (std::int32_t j = 0; j < L; ++j) {
                const double v = wide(x[j].re) * wide(x[j].re) + wide(x[j].im) * wide(x[j].im);
                if (v > top[j]) top[j] = v;
            }
        }
        // nave_ still counts the earlier segments here, so the first one is always tested.
        if (!trend_.empty() && nave_ % spacing_ == 0) trend_[static_cast<std::size_t>(k)].add(mean_square(x, L));
    }
    for (std::size_t q = 0; q < what_.pairs.size(); ++q) {
        const cpair* a = X[what_.pairs[q].a];
        const cpair* b = X[what_.pairs[q].b];
        dpair* c = cross_.data() + q * static_cast<std::size_t>(L);
        for (std::int32_t j = 0; j < L; ++j) {
            const double ar = wide(a[j].re), ai = wide(a[j].im);
            const double br = wide(b[j].re), bi = wide(b[j].im);
            // This is conj(a) times b: for a = 1 and b = i it adds +1 to the imaginary part, and
            // swapping the pair flips that sign.
            c[j].re += ar * br + ai * bi;
            c[j].im += ar * bi - ai * br;
        }
    }
    ++nave_;
}

}  // namespace spectrel
