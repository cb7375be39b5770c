// The checks of a record read once: the advisor's checks of each time, and
// the fit of the times to an even grid.
#include "engine/source/checks.h"

#include "engine/source/frames.h"

#include <algorithm>
#include <cmath>

namespace spectrel {

void checked_pairs::start(pair_source& inner, const record_checks& checks, std::int32_t segment)
{
    segment_ = segment;
    even_ = checks.even;
    on_grid_always_ = dynamic_cast<const frame_source*>(&inner) != nullptr;
    allow_gaps_ = checks.allow_gaps;
    split_ = checks.split_gaps && !checks.allow_gaps;
    interval_ = 0.0;
    step_ = 0.0;
    uneven_ = 0;
    first_uneven_line_ = 0;
    fail_sample_ = 0;
    fail_line_ = 0;
    inner_ = &inner;
    status_ = fault::none;
    stopped_ = false;
    count_ = 0;
    first_ = 0.0;
    last_ = 0.0;
    fit_.n = 0;
    end_checked_ = false;
    at_gap_ = false;
    held_ = false;
    stretches_ = 0;
    steps_ = 0;
    span_ = 0.0;
}

// Counts a sample whose time is t; false (and the data end) when the time
// fails a check. The checks are the advisor's: a time must be finite and
// not earlier than the one before.
bool checked_pairs::admit(double t)
{
    ++count_;
    if (!std::isfinite(t)) {
        status_ = fault::time_not_finite;
    } else if (count_ > 1 && t < last_) {
        status_ = fault::time_backwards;
    } else if (even_ && count_ > 1 && !on_grid_always_ && !on_grid(t)) {
        if (at_gap_) return false;   // the end of a stretch, not of the data
        status_ = fault::uneven_step;
    } else {
        if (count_ == 1) {
            first_ = t;
            if (even_) begin_stretch(t, inner_->line());
        }
        last_ = t;
        return true;
    }
    stopped_ = true;
    return false;
}

void checked_pairs::begin_stretch(double t, std::int64_t line)
{
    if (fit_.n > 0) {
        steps_ += fit_.n - 1;
        span_ += last_ - t0_;
    }
    t0_ = t;
    fit_ = line_fit{};
    ++stretches_;
    add(t);
    wline_[0] = line;
}

namespace {

// s += x, with c the part of the sums before that s could not hold
// (Kahan's compensated summation: Higham, Accuracy and Stability of
// Numerical Algorithms, 2nd ed., section 4.3).
inline void add_compensated(double& s, double& c, double x)
{
    const double y = x - c;
    const double t = s + y;
    c = (t - s) - y;
    s = t;
}

// The steps between the first n times of t (at most Cap of them, n at
// least 2): the index of the time after the widest step, the steps' median
// and the median of their distances from it.
struct step_figures {
    std::int32_t widest = 1;
    double median = 0.0;
    double spread = 0.0;
};

template <std::size_t Cap>
step_figures steps_of(const double* t, std::int32_t n)
{
    double steps[Cap];
    double dev[Cap];
    step_figures f;
    for (std::int32_t q = 1; q < n; ++q) {
        steps[q - 1] = t[q] - t[q - 1];
        if (steps[q - 1] > steps[f.widest - 1]) f.widest = q;
    }
    const std::int32_t m = n - 1;
    std::nth_element(steps, steps + m / 2, steps + m);
    f.median = steps[m / 2];
    for (std::int32_t q = 0; q < m; ++q) dev[q] = std::fabs(steps[q] - f.median);
    std::nth_element(dev, dev + m / 2, dev + m);
    f.spread = dev[m / 2];
    return f;
}

}  // namespace

// Adds the stretch's next sample to its least-squares line (Welford's
// updates of the means and centred sums, index against time from t0).
// The time's mean and the sums the slope is made of grow with every
// sample while their steps do not: added plainly, their rounding errors
// pile up until, some 4 x 10^8 samples on, the line is off by more than
// half an interval and an even record fails as uneven. Compensated, the
// slope stays within a few units in the last place over 10^9 samples.
inline void checked_pairs::line_fit::add(double u)
{
    const double j = static_cast<double>(n);
    ++n;
    const double dj = j - mj;
    const double du = u - mu;
    mj += dj / static_cast<double>(n);
    add_compensated(mu, cmu, du / static_cast<double>(n));
    add_compensated(sjj, cjj, dj * (j - mj));
    add_compensated(sju, cju, dj * (u - mu));
    suu += du * (u - mu);
}

void checked_pairs::add(double t)
{
    if (fit_.n < window) wt_[fit_.n] = t;
    fit_.add(t - t0_);
}

// The first samples of a stretch (window of them, or all the stretch has
// at the end of the data): the index of the sample after a gap among
// them, or -1; interval is set to their steps' median. There is a gap when
// no even grid of the fitted interval (the least-squares slope) holds every
// time within half an interval of it (the times' distances from the
// fitted line spread over more than an interval), or when a step exceeds
// the median by half of it and by eight times the steps' spread (their
// median absolute deviation) besides; the sample after the largest step
// is the one reported.
std::int32_t checked_pairs::window_misfit(double& interval) const
{
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(fit_.n, window));
    if (n < 3 || fit_.sjj <= 0.0) return -1;
    const double b = fit_.slope();
    const double a = fit_.mu - b * fit_.mj;
    double lo = 0.0;
    double hi = 0.0;
    for (std::int32_t q = 0; q < n; ++q) {
        const double d = wt_[q] - t0_ - (a + b * q);
        lo = q == 0 ? d : std::min(lo, d);
        hi = q == 0 ? d : std::max(hi, d);
    }
    bool off = hi - lo > b;
    const step_figures st = steps_of<window>(wt_, n);
    const double widest_step = wt_[st.widest] - wt_[st.widest - 1];
    if (widest_step - st.median > std::max(0.5 * st.median, 8.0 * st.spread)) off = true;
    interval = st.median;
    return off ? st.widest : -1;
}

// The stretch's first samples so far (fewer than window of them, at least
// early_samples), as they come: the index of the sample after a gap among
// them, or -1; interval is set to their steps' median. Only a grid whose
// steps are all but equal (their spread at most 2^-20 of their median: times
// written with enough digits, without jitter) is judged this early, by the
// widest step alone: it is a gap when it exceeds the median by half of it.
// Steps that spread more are left for the window (their median and spread
// are not known from a few of them); so are the first steps, which a few
// steps of a grid rounded to its times' digits (1, 2, 1 of a grid of 1.6)
// would make look like gaps.
std::int32_t checked_pairs::early_gap(double& interval) const
{
    const auto n = static_cast<std::int32_t>(fit_.n);
    if (n < early_samples) return -1;
    const step_figures st = steps_of<window>(wt_, n);
    if (!(st.median > 0.0) || st.spread > st.median * 0x1p-20) return -1;
    if (!(wt_[st.widest] - wt_[st.widest - 1] - st.median > 0.5 * st.median)) return -1;
    interval = st.median;
    return st.widest;
}

// A gap among the stretch's first samples (fit_.n of them, the sample just
// read the last), before sample q of them; interval is the steps' median.
// Counted with allow_gaps (the stretch begins again at sample q); split,
// the stretch ends at sample q - 1, where the gap is: the sample just read
// is held for the next stretch, and those between, already passed on, are
// dropped with the stretch's short segment (or the gap fails, when the
// stretch may have filled a segment). Else it fails.
bool checked_pairs::gap_in_window(std::int32_t q, double median)
{
    const auto n = static_cast<std::int32_t>(fit_.n);
    interval_ = median;
    fail_sample_ = count_ - (n - 1 - q);
    fail_line_ = wline_[q];
    const double gap_step = wt_[q] - wt_[q - 1];
    if (split_ && gap_step > 0.0) {
        if (q < n - 1 && n - 1 >= segment_) {
            step_ = gap_step;
            return false;
        }
        fail_sample_ = 0;
        fail_line_ = 0;
        // The stretch's intervals and span: up to the sample before the gap.
        steps_ += q - 1;
        span_ += wt_[q - 1] - t0_;
        fit_.n = 0;
        at_gap_ = true;
        return false;
    }
    if (!gap(wline_[q], gap_step)) return false;
    // Counted: the stretch begins again at the sample after the gap.
    fail_sample_ = 0;
    fail_line_ = 0;
    double rest[window];
    std::int64_t rest_line[window];
    const std::int32_t nr = n - q;
    for (std::int32_t k = 0; k < nr; ++k) {
        rest[k] = wt_[q + k];
        rest_line[k] = wline_[q + k];
    }
    // The stretch before the gap ends at the sample before it.
    steps_ += q - 1;
    span_ += wt_[q - 1] - t0_;
    fit_.n = 0;
    begin_stretch(rest[0], rest_line[0]);
    for (std::int32_t k = 1; k < nr; ++k) {
        wline_[fit_.n] = rest_line[k];
        add(rest[k]);
    }
    return true;
}

// Whether the time t of the stretch's next sample lies on its even grid:
// within half an interval of the least-squares line of the stretch's
// times so far (allowing for that line's own uncertainty: three standard
// errors of its prediction). The first samples of a stretch are taken as
// they come and checked together once there are enough of them. A sample
// off the grid is a gap: counted with allow_gaps (a new stretch begins
// there), the end of the stretch with split, else the end of the data.
bool checked_pairs::on_grid(double t)
{
    const double step = t - last_;
    if (step <= 0.0) {
        const std::int64_t line = inner_->line();
        return gap(line, step) && (begin_stretch(t, line), true);
    }
    if (fit_.n < window) {
        const std::int64_t j = fit_.n;
        add(t);
        wline_[j] = inner_->line();
        double median = 0.0;
        if (fit_.n < window) {
            // A gap on an exact grid, where it is.
            const std::int32_t q = early_gap(median);
            return q < 0 || gap_in_window(q, median);
        }
        const std::int32_t q = window_misfit(median);
        if (q < 0) {
            interval_ = fit_.slope();
            return true;
        }
        // A gap among the first samples, found now.
        return gap_in_window(q, median);
    }
    const double j = static_cast<double>(fit_.n);
    const double b = fit_.slope();
    const double off = fit_.off(t - t0_, b);
    // Within half an interval, the sample is on the grid whatever the
    // standard error (never negative: adding it cannot make the bound
    // smaller), which is then not worked out: nearly every sample of an
    // even record is decided here, by the same comparison.
    if (off <= 0.5 * b) {
        add(t);
        interval_ = b;
        return true;
    }
    const double s2 = std::max(0.0, (fit_.suu - fit_.sju * fit_.sju / fit_.sjj) / static_cast<double>(fit_.n - 2));
    const double se = std::sqrt(s2 * (1.0 / static_cast<double>(fit_.n) + (j - fit_.mj) * (j - fit_.mj) / fit_.sjj));
    if (off > 0.5 * b + 3.0 * se) {
        interval_ = b;
        // The sample's line, asked of the source only here: not once a sample.
        const std::int64_t line = inner_->line();
        if (!gap(line, step)) return false;
        begin_stretch(t, line);
        return true;
    }
    add(t);
    interval_ = b;
    return true;
}

// A gap before the sample on `line`, `step` after the one before it:
// counted (true) with allow_gaps; else the end of the stretch (split) or a
// failure.
bool checked_pairs::gap(std::int64_t line, double step)
{
    if (allow_gaps_) {
        if (uneven_++ == 0) first_uneven_line_ = line;
        return true;
    }
    if (split_ && step > 0.0) {
        at_gap_ = true;
        return false;
    }
    step_ = step;
    if (interval_ == 0.0 && fit_.n > 1) interval_ = fit_.slope();
    return false;
}

void checked_pairs::next_stretch()
{
    if (!at_gap_) return;
    at_gap_ = false;
    held_ = true;
    begin_stretch(held_t_, inner_->line());
    last_ = held_t_;
}

// The end of the data: a short stretch's first samples are checked now. A
// gap among them, counted or split, is too late to split at: the samples
// after it are counted as a stretch of their own (its intervals and span
// apart from the one before, the gap left out); split, only while the
// stretch is shorter than a segment (none of it analysed across the gap),
// else it fails.
void checked_pairs::at_data_end()
{
    if (even_ && !end_checked_ && fit_.n < window && status_ == fault::none) {
        end_checked_ = true;
        double median = 0.0;
        const std::int32_t q = window_misfit(median);
        if (q >= 0) {
            interval_ = median;
            fail_sample_ = count_ - (fit_.n - 1 - q);
            fail_line_ = wline_[q];
            const bool counted = gap(wline_[q], wt_[q] - wt_[q - 1]);
            if ((!counted && !at_gap_) || (at_gap_ && fit_.n >= segment_)) {
                if (at_gap_) step_ = wt_[q] - wt_[q - 1];
                at_gap_ = false;
                status_ = fault::uneven_step;
                stopped_ = true;
            } else {
                at_gap_ = false;
                fail_sample_ = 0;
                fail_line_ = 0;
                steps_ += q - 1;
                span_ += wt_[q - 1] - t0_;
                t0_ = wt_[q];
                fit_.n -= q;
                ++stretches_;
            }
        }
    }
}

template <class Read>
int checked_pairs::pass(double& t, float& a, Read read)
{
    if (held_) {
        held_ = false;
        t = held_t_;
        a = held_a_;
        return held_got_;
    }
    if (stopped_ || at_gap_) return 0;
    double tv = t;
    float av = a;   // a half pair leaves the amplitude as it was
    const int got = read(tv, av);
    if (got == 0) {
        at_data_end();
        return 0;
    }
    if (!admit(tv)) {
        if (at_gap_) {
            held_t_ = tv;
            held_a_ = av;
            held_got_ = got;
        }
        return 0;
    }
    t = tv;
    a = av;
    return got;
}

int checked_pairs::read(double& t, float& a)
{
    return pass(t, a, [this](double& tv, float& av) { return inner_->read(tv, av); });
}

int checked_pairs::read_time(double& t)
{
    float a = 0.0f;
    return pass(t, a, [this](double& tv, float&) { return inner_->read_time(tv); });
}

// The samples of t[0 .. n) admitted as admit() would admit them, one after
// another, while each is decided the common way: a finite time, not
// earlier than the one before, and (with even) within half an interval of
// its stretch's line, past the stretch's first samples. Returns how many
// were; the first that is not (nor any after it) is left for admit(),
// whose other ways need the sample's line or end the data.
std::int32_t checked_pairs::admit_run(const double* t, std::int32_t n)
{
    if (!runs_ready()) return 0;
    double last = last_;
    std::int32_t q = 0;
    if (!even_) {
        for (; q < n; ++q) {
            const double tq = t[q];
            if (!std::isfinite(tq) || tq < last) break;
            last = tq;
        }
    } else if (fit_.n >= window) {
        // The line in registers while the run lasts (past the stretch's
        // first samples, which add() also keeps).
        line_fit f = fit_;
        double interval = interval_;
        const double t0 = t0_;
        for (; q < n; ++q) {
            const double tq = t[q];
            // As on_grid() decides nearly every sample of an even record.
            if (!std::isfinite(tq) || !(tq - last > 0.0)) break;
            const double b = f.slope();
            if (!(f.off(tq - t0, b) <= 0.5 * b)) break;
            f.add(tq - t0);
            interval = b;
            last = tq;
        }
        fit_ = f;
        interval_ = interval;
    }
    count_ += q;
    last_ = last;
    return q;
}

// Reads up to n samples as read_span() does, in blocks where the source
// holds pairs ready and the checks decide them the common way, else one
// read() at a time.
std::int32_t checked_pairs::read_ready(float* a, std::ptrdiff_t stride, std::int32_t n, double& t)
{
    std::int32_t i = 0;
    while (i < n) {
        if (runs_ready()) {
            const ready_pairs r = inner_->ready();
            if (r.n > 0) {
                bool stop = false;
                const std::int32_t k = span_end(r, std::min(r.n, n - i), stop);
                const std::int32_t got = admit_run(r.t, k);
                if (got > 0) {
                    copy_amplitudes(r, got, a + i * stride, stride);
                    inner_->take_ready(got);
                    t = r.t[got - 1];
                    i += got;
                    if (got == k && stop) return i;
                    continue;
                }
            }
        }
        float& slot = a[i * stride];
        if (read(t, slot) == 0) break;
        ++i;
        if (!std::isfinite(slot)) break;
    }
    return i;
}

std::int32_t checked_pairs::read_ready_rows(double* t, float* const* a, int K, std::int64_t* line, std::int32_t n)
{
    if (!runs_ready()) return 0;
    const ready_pairs r = inner_->ready();
    if (r.n == 0 || r.width < K) return 0;
    const std::int32_t got = admit_run(r.t, std::min(r.n, n));
    copy_rows(r, got, t, a, K, line);
    inner_->take_ready(got);
    return got;
}

// A record of frames read straight from its reader, past its first sample,
// is read a span at a time: its times (sample k at k / rate, the rate
// finite and above 0) are finite and never go backwards, and it is not
// fitted to a grid, so its samples are only counted and the last time kept.
// Any other source, the first sample and a held one go through read().
std::int32_t checked_pairs::read_span(float* a, std::ptrdiff_t stride, std::int32_t n, double& t)
{
    if (!on_grid_always_) return read_ready(a, stride, n, t);
    if (count_ == 0 || held_ || stopped_ || at_gap_ || status_ != fault::none)
        return pair_source::read_span(a, stride, n, t);
    double tv = t;
    const std::int32_t got = inner_->read_span(a, stride, n, tv);
    count_ += got;
    if (got > 0) {
        last_ = tv;
        t = tv;
    }
    if (got < n && (got == 0 || std::isfinite(a[(got - 1) * stride]))) at_data_end();
    return got;
}

// Rows of a record of frames pass through as spans do (above).
std::int32_t checked_pairs::read_rows(double* t, float* const* a, int K, std::int32_t n)
{
    if (!on_grid_always_ || count_ == 0 || held_ || stopped_ || at_gap_ || status_ != fault::none) return -1;
    const std::int32_t got = inner_->read_rows(t, a, K, n);
    if (got < 0) return -1;
    count_ += got;
    if (got > 0) last_ = t[got - 1];
    if (got < n) at_data_end();
    return got;
}

}  // namespace spectrel
