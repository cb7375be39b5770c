// The shock response spectrum fed from a run's samples in order.
#include "engine/shock/srs_consumer.h"

namespace spectrel {

failure srs_consumer::setup(const srs_setup& s, int channels)
{
    set_ = false;
    if (failure f = srs_check(s)) return f;
    s_ = s;
    banks_.clear();
    for (int k = 0; k < channels; ++k) {
        banks_.push_back(std::make_unique<srs_bank>());
        if (failure f = banks_.back()->setup(s)) return f;
    }
    merged_.assign(static_cast<std::size_t>(channels), std::vector<srs_line>(s.fn.size()));
    stretch_lines_.assign(s.fn.size(), srs_line{});
    channels_ = 0;
    set_ = true;
    return {};
}

void srs_consumer::begin(int channels)
{
    stretches_ = 0;
    whole_ = false;
    fail_ = {};
    channels_ = 0;
    if (!set_) {
        fail_ = fail_text("the shock response spectrum was not set up");
        return;
    }
    // A run of more channels than set up for: the banks it lacks, once.
    while (static_cast<int>(banks_.size()) < channels) {
        banks_.push_back(std::make_unique<srs_bank>());
        banks_.back()->setup(s_);
        merged_.emplace_back(s_.fn.size());
    }
    channels_ = channels;
}

void srs_consumer::stretch(std::int64_t first, double t0, double /*dt*/)
{
    // The banks keep the run's sample interval: a stretch too short for a
    // segment is told no step of its own.
    for (int k = 0; k < channels_; ++k) banks_[static_cast<std::size_t>(k)]->start(first, t0);
}

void srs_consumer::block(int ch, std::int64_t /*first*/, const float* a, std::int32_t n)
{
    if (ch >= 0 && ch < channels_) banks_[static_cast<std::size_t>(ch)]->block(a, n);
}

void srs_consumer::stretch_end(std::int64_t /*left*/)
{
    for (int k = 0; k < channels_; ++k) {
        const failure f = banks_[static_cast<std::size_t>(k)]->finish(stretch_lines_);
        if (f && !fail_) {
            fail_ = f;
            fail_.detail = k;
        }
        std::vector<srs_line>& m = merged_[static_cast<std::size_t>(k)];
        if (stretches_ == 0)
            m = stretch_lines_;
        else
            srs_merge(m, stretch_lines_);
    }
    ++stretches_;
}

void srs_consumer::end(bool whole)
{
    whole_ = whole;
}

}  // namespace spectrel
