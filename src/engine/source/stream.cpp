// The checks of a record read once, and the channels of a table read once.
#include "engine/source/stream.h"

#include <cmath>

namespace spectrel {

void checked_pairs::start(pair_source& inner, const record_checks& checks)
{
    even_ = checks.even;
    allow_gaps_ = checks.allow_gaps;
    interval_ = 0.0;
    step_ = 0.0;
    uneven_ = 0;
    first_uneven_line_ = 0;
    inner_ = &inner;
    status_ = fault::none;
    stopped_ = false;
    count_ = 0;
    first_ = 0.0;
    last_ = 0.0;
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
    } else if (even_ && count_ > 1 && !even_step(t - last_)) {
        status_ = fault::uneven_step;
    } else {
        if (count_ == 1) first_ = t;
        last_ = t;
        return true;
    }
    stopped_ = true;
    return false;
}

// Whether a step is even: within half an interval of the record's
// interval, its first step that advances. A step that is not is counted
// with allow_gaps, else it ends the data.
bool checked_pairs::even_step(double step)
{
    if (interval_ == 0.0 && step > 0.0) {
        interval_ = step;
        return true;
    }
    if (interval_ > 0.0 && std::fabs(step - interval_) <= 0.5 * interval_) return true;
    if (allow_gaps_) {
        if (uneven_++ == 0) first_uneven_line_ = inner_->line();
        return true;
    }
    step_ = step;
    return false;
}

int checked_pairs::read(double& t, float& a)
{
    if (stopped_) return 0;
    double tv = t;
    float av = a;   // a half pair leaves the amplitude as it was
    const int got = inner_->read(tv, av);
    if (got == 0 || !admit(tv)) return 0;
    t = tv;
    a = av;
    return got;
}

int checked_pairs::read_time(double& t)
{
    if (stopped_) return 0;
    double tv = t;
    const int got = inner_->read_time(tv);
    if (got == 0 || !admit(tv)) return 0;
    t = tv;
    return got;
}

void channel_fan::start(pair_source& rows, const row_source& table, int nchannels)
{
    rows_ = &rows;
    table_ = &table;
    nchannels_ = nchannels;
    filled_ = 0;
    ended_ = false;
    end_line_ = 0;
    for (int k = 0; k < max_channels; ++k) {
        views_[k].fan = this;
        views_[k].k = k;
        views_[k].pos = 0;
        views_[k].at_end = false;
    }
}

void channel_fan::fill(std::int32_t need)
{
    filled_ = 0;
    for (int k = 0; k < nchannels_; ++k) {
        views_[k].pos = 0;
        views_[k].at_end = false;
    }
    if (ended_) return;
    float first = 0.0f;
    while (filled_ < need) {
        double t = 0.0;
        if (rows_->read(t, first) == 0) {
            ended_ = true;
            end_line_ = rows_->line();
            return;
        }
        t_[filled_] = t;
        line_[filled_] = rows_->line();
        const float* row = table_->row();
        for (int k = 0; k < nchannels_; ++k) a_[k][filled_] = row[k];
        ++filled_;
    }
}

int channel_fan::view::read(double& t, float& a)
{
    if (pos >= fan->filled_) {
        at_end = true;
        return 0;
    }
    t = fan->t_[pos];
    a = fan->a_[k][pos];
    ++pos;
    return 2;
}

int channel_fan::view::read_time(double& t)
{
    float a = 0.0f;
    return read(t, a);
}

fault channel_fan::view::failure() const
{
    return at_end && fan->ended_ ? fan->rows_->failure() : fault::none;
}

failure channel_fan::view::why() const
{
    if (at_end && fan->ended_) return fan->rows_->why();
    return pair_source::why();
}

std::int64_t channel_fan::view::line() const
{
    if (at_end) return fan->ended_ ? fan->end_line_ : 0;
    return pos > 0 ? fan->line_[pos - 1] : 0;
}

std::int64_t channel_fan::view::offset() const
{
    return fan->rows_->offset();
}

}  // namespace spectrel
