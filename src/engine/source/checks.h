// The checks of a record read once, as it comes (a pipe, or a file read in
// one pass): checked_pairs passes the pairs of another source through and
// checks and counts their times on the way, as the advisor does in its
// pass: a time that is not finite, or earlier than the one before, ends the
// data there with the check's status; with the record's checks, a time off
// the record's even grid too. It also keeps the record's figures that a
// summary needs (the count of samples, the first and the last time). It
// allocates nothing: its arrays are part of the object.
#pragma once

#include "engine/source/record.h"

#include <cmath>
#include <cstdint>

namespace spectrel {

// Passes the pairs of another source through, checking their times.
class checked_pairs final : public pair_source {
public:
    // Starts checking the reads of inner, from its current position; with
    // checks.even, the time steps too. A record of frames read straight
    // from its reader is on its even grid by construction (sample k at
    // k / rate): its times are checked as any others' are, but not fitted
    // to a grid (the fit would cost a third of a sound file's run).
    //
    // With checks.split_gaps, `segment` is the samples of the segments the
    // stretches are read into: a gap found among a stretch's first samples
    // only after some that follow it were passed on is still cut there
    // while the stretch holds fewer (none of them can have been analysed
    // across it: the samples after the gap are then dropped with the
    // stretch's short segment); past that, or with `segment` 0, the gap
    // fails as an uneven step.
    void start(pair_source& inner, const record_checks& checks = {}, std::int32_t segment = 0);

    // With checks.split_gaps: the data of a stretch ended at a gap (a read
    // gave 0); next_stretch() lets the reads go on with the next stretch,
    // the sample after the gap first.
    bool at_gap() const { return at_gap_; }
    void next_stretch();
    // The even stretches begun so far (1 from the first sample on).
    std::int64_t stretches() const { return stretches_; }
    // With even: the sample rate of the stretches, their intervals over
    // their spans ((N - 1) / span for a record of one stretch).
    double even_rate() const
    {
        const double span = span_ + (last_ - t0_);
        return span > 0.0 ? static_cast<double>(steps_ + fit_.n - 1) / span : 0.0;
    }

    int read(double& t, float& a) override;
    int read_time(double& t) override;
    std::int32_t read_span(float* a, std::ptrdiff_t stride, std::int32_t n, double& t) override;
    std::int32_t read_rows(double* t, float* const* a, int K, std::int32_t n) override;
    std::int32_t read_ready_rows(double* t, float* const* a, int K, std::int64_t* line, std::int32_t n) override;
    fault failure() const override { return inner_->failure(); }
    std::int64_t line() const override { return inner_->line(); }
    std::int64_t offset() const override { return inner_->offset(); }
    spectrel::failure why() const override { return inner_->why(); }

    // The check that ended the data: time_not_finite, time_backwards or
    // uneven_step at sample(); none while no check failed.
    fault status() const { return status_; }
    // The step and the interval of an uneven_step.
    double step() const { return step_; }
    double interval() const { return interval_; }
    // With allow_gaps: the steps that were not even, and the line of the
    // first of them.
    std::int64_t uneven() const { return uneven_; }
    std::int64_t first_uneven_line() const { return first_uneven_line_; }
    // The sample (from 1) that failed a check, and its line.
    std::int64_t sample() const { return fail_sample_ > 0 ? fail_sample_ : count_; }
    std::int64_t fail_line() const { return fail_line_ > 0 ? fail_line_ : inner_->line(); }

    // Samples read so far (a half pair counts, as in the advisor's count;
    // a sample that failed a check counts too).
    std::int64_t count() const { return count_; }
    double first_time() const { return first_; }
    double last_time() const { return last_; }

private:
    // The first samples of a stretch, checked together once they are all
    // in (an even grid needs a few samples to be known).
    static constexpr int window = 32;
    // The fewest of them judged before they are all in (early_gap).
    static constexpr int early_samples = 6;

    bool admit(double t);
    // A run of samples held ready may be admitted in one loop (no sample
    // held, no check failed, not a record of frames, the first sample in).
    bool runs_ready() const
    {
        return !on_grid_always_ && count_ > 0 && !held_ && !stopped_ && !at_gap_ && status_ == fault::none;
    }
    std::int32_t admit_run(const double* t, std::int32_t n);
    std::int32_t read_ready(float* a, std::ptrdiff_t stride, std::int32_t n, double& t);
    bool on_grid(double t);
    void begin_stretch(double t, std::int64_t line);
    void add(double t);
    std::int32_t window_misfit(double& interval) const;
    std::int32_t early_gap(double& interval) const;
    bool gap_in_window(std::int32_t q, double median);
    bool gap(std::int64_t line, double step);
    void at_data_end();
    template <class Read>
    int pass(double& t, float& a, Read read);

    pair_source* inner_ = nullptr;
    fault status_ = fault::none;
    bool stopped_ = false;
    std::int64_t count_ = 0;
    double first_ = 0.0;
    double last_ = 0.0;
    bool even_ = false;
    bool on_grid_always_ = false;   // inner is a record of frames
    bool allow_gaps_ = false;
    bool split_ = false;
    std::int32_t segment_ = 0;
    double interval_ = 0.0;   // the stretch's interval as fitted so far (0: none yet)
    double step_ = 0.0;
    std::int64_t uneven_ = 0;
    std::int64_t first_uneven_line_ = 0;
    std::int64_t fail_sample_ = 0;   // the sample that failed a check (0: the last one read)
    std::int64_t fail_line_ = 0;
    // The stretch: its first time, and the least-squares line of its
    // times against their index (means and centred sums, updated as each
    // sample comes: exact enough for any length).
    double t0_ = 0.0;
    struct line_fit {
        std::int64_t n = 0;
        double mj = 0.0, mu = 0.0, sjj = 0.0, sju = 0.0, suu = 0.0;
        double cmu = 0.0, cjj = 0.0, cju = 0.0;   // what mu, sjj and sju have yet to take in
        void add(double u);
        double slope() const { return sju / sjj; }
        // How far u (a time less t0) lies from the line of slope b at the
        // next index.
        double off(double u, double b) const { return std::fabs(u - (mu + b * (static_cast<double>(n) - mj))); }
    };
    line_fit fit_;
    double wt_[window] = {};
    std::int64_t wline_[window] = {};
    // With split: a gap ended the stretch; the sample after it is held.
    bool at_gap_ = false;
    bool end_checked_ = false;   // the data's end has been checked
    bool held_ = false;
    int held_got_ = 0;
    double held_t_ = 0.0;
    float held_a_ = 0.0f;
    std::int64_t stretches_ = 0;
    std::int64_t steps_ = 0;   // the finished stretches' intervals
    double span_ = 0.0;        // and their spans
};

}  // namespace spectrel
