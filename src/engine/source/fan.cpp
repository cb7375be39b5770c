// The channels of a table read once, from fixed arrays of rows.
#include "engine/source/fan.h"

#include "platform/memory.h"

#include <algorithm>
#include <cmath>

namespace spectrel {

// Reads a table's rows once into arrays that all channels share, then lets each channel's view
// walk those arrays at its own pace. start() binds the sources; each fill() drops the rows held,
// sets the views back to the first row and gathers the next ones, so a view must have taken its
// rows before the next fill(). Rows come as whole blocks, as ready rows with lines, or one read()
// at a time. The views share the rows and the end state, and own only a position and an end mark.
void channel_fan::start(pair_source& rows, const row_source& table, int nchannels)
{
    rows_ = &rows;
    table_ = &table;
    nchannels_ = nchannels;
    filled_ = 0;
    ended_ = false;
    lines_ = false;
    end_line_ = 0;
    // The views point back at this object, so it must stay where it is after start().
    for (int k = 0; k < max_channels; ++k) {
        views_[k].fan = this;
        views_[k].k = k;
        views_[k].pos = 0;
        views_[k].at_end = false;
    }
}

void channel_fan::prefault(std::int32_t rows)
{
    platform::prefault(t_, sizeof(double) * static_cast<std::size_t>(rows));
    for (int k = 0; k < nchannels_; ++k) platform::prefault(a_[k], sizeof(float) * static_cast<std::size_t>(rows));
}

void channel_fan::fill(std::int32_t need)
{
    filled_ = 0;
    lines_ = false;
    for (int k = 0; k < nchannels_; ++k) {
        views_[k].pos = 0;
        views_[k].at_end = false;
    }
    // After the end, a further fill() holds no rows, and each view goes straight to the recorded
    // end.
    if (ended_) return;
    float first = 0.0f;
    while (filled_ < need) {
        // Rows in blocks where the source reads them so (a record of
        // frames has no lines to keep).
        if (!lines_) {
            float* to[max_channels];
            for (int k = 0; k < nchannels_; ++k) to[k] = a_[k] + filled_;
            const std::int32_t want = need - filled_;
            const std::int32_t got = rows_->read_rows(t_ + filled_, to, nchannels_, want);
            // A negative count means the source does not read in blocks, and read() below takes
            // over. A short count is the end: 600 of 1000 wanted keeps 600 rows and sets ended_.
            if (got >= 0) {
                filled_ += got;
                if (got < want) {
                    ended_ = true;
                    end_line_ = rows_->line();
                    return;
                }
                continue;
            }
        }
        // Rows held ready, in blocks, once their lines are kept.
        if (lines_) {
            float* to[max_channels];
            for (int k = 0; k < nchannels_; ++k) to[k] = a_[k] + filled_;
            const std::int32_t got =
                rows_->read_ready_rows(t_ + filled_, to, nchannels_, line_ + filled_, need - filled_);
            // Zero is not the end here, only that no row is ready; read() takes the next one or
            // finds the end.
            if (got > 0) {
                filled_ += got;
                continue;
            }
        }
        double t = 0.0;
        if (rows_->read(t, first) == 0) {
            ended_ = true;
            end_line_ = rows_->line();
            return;
        }
        t_[filled_] = t;
        // Lines are kept from the first row that has one (a record of
        // frames has none: its rows' lines are neither kept nor touched).
        const std::int64_t line = rows_->line();
        if (line != 0 && !lines_) {
            // line_ is not initialised, so the rows held before the first one with a line get 0.
            std::fill(line_, line_ + filled_, std::int64_t{0});
            lines_ = true;
        }
        if (lines_) line_[filled_] = line;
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

std::int32_t channel_fan::view::read_span(float* a, std::ptrdiff_t stride, std::int32_t n, double& t)
{
    const float* from = fan->a_[k];
    std::int32_t i = 0;
    while (i < n && pos < fan->filled_) {
        const float v = from[pos];
        a[i * stride] = v;
        ++pos;
        ++i;
        // A value that is not finite is still handed out, as the last of its span.
        if (!std::isfinite(v)) break;
    }
    if (i > 0) t = fan->t_[pos - 1];
    // Set only when the rows ran out: with 5 finite rows held, n = 8 sets it, n = 5 leaves it to
    // the next read.
    if (i < n && pos >= fan->filled_ && (i == 0 || std::isfinite(a[(i - 1) * stride]))) at_end = true;
    return i;
}

int channel_fan::view::read_time(double& t)
{
    float a = 0.0f;
    return read(t, a);
}

fault channel_fan::view::failure() const
{
    // A channel learns of a failure only after it has taken the rows before it.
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
    return pos > 0 && fan->lines_ ? fan->line_[pos - 1] : 0;
}

std::int64_t channel_fan::view::offset() const
{
    return fan->rows_->offset();
}

}  // namespace spectrel
