// The shock response spectrum as an analysis of the samples in order: a
// bank per channel fed from the run's read (engine/pipeline.h's
// sample_consumer). Each stretch (the whole record, or with gaps split each
// even stretch) starts from rest and ends with its residual from its final
// state; over several stretches each frame's peaks are the largest of the
// stretches' (srs_merge), with the sample and time of the one kept.
#pragma once

#include "engine/failure.h"
#include "engine/pipeline.h"
#include "engine/shock/srs.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace spectrel {

class srs_consumer final : public sample_consumer {
public:
    srs_consumer() = default;

    // The banks' setup (its fs the run's sample rate), checked (srs_check's
    // failure), and memory for up to `channels` channels.
    failure setup(const srs_setup& s, int channels);

    void begin(int channels) override;
    void stretch(std::int64_t first, double t0, double dt) override;
    void block(int ch, std::int64_t first, const float* a, std::int32_t n) override;
    void stretch_end(std::int64_t left) override;
    void end(bool whole) override;

    // After the run: the channels told, the stretches ended, whether the
    // read went to its end, the first failure (a response not finite, its
    // detail the channel; a run told to a consumer not set up), and channel
    // k's spectrum over the stretches.
    int channels() const { return channels_; }
    int stretches() const { return stretches_; }
    bool whole() const { return whole_; }
    const failure& fail() const { return fail_; }
    const std::vector<srs_line>& spectrum(int k) const { return merged_[static_cast<std::size_t>(k)]; }

private:
    srs_setup s_;
    std::vector<std::unique_ptr<srs_bank>> banks_;
    std::vector<std::vector<srs_line>> merged_;
    std::vector<srs_line> stretch_lines_;
    bool set_ = false;
    int channels_ = 0;
    int stretches_ = 0;
    bool whole_ = false;
    failure fail_;
};

}  // namespace spectrel
