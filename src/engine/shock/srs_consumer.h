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

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace spectrel {

// Threads that run groups of oscillators (srs_bank::run) for the consumer:
// the calling thread takes tasks too, and run() returns when every one is
// done. Each group's arithmetic is its own, so the results are those of one
// thread, bit for bit, whatever the number of threads.
class srs_workers {
public:
    struct task {
        srs_bank* bank;
        std::size_t g0, g1;
    };
    srs_workers() = default;
    ~srs_workers();
    srs_workers(const srs_workers&) = delete;
    srs_workers& operator=(const srs_workers&) = delete;

    // n threads beside the caller's (0: none; those already started stay).
    void start(int n);
    int count() const { return static_cast<int>(threads_.size()); }
    void run(const std::vector<task>& tasks);

private:
    void work();
    void take_tasks();
    std::vector<std::thread> threads_;
    std::mutex mu_;
    std::condition_variable wake_, done_;
    const std::vector<task>* tasks_ = nullptr;
    std::atomic<std::size_t> next_{0};
    std::uint64_t generation_ = 0;
    int busy_ = 0;
    bool stop_ = false;
};

class srs_consumer final : public sample_consumer {
public:
    srs_consumer() = default;

    // The banks' setup (its fs the run's sample rate), checked (srs_check's
    // failure), and memory for up to `channels` channels. `threads`: how
    // many run the oscillators (0: one a core this process may use, as
    // many as there are tasks; 1: the consumer's own thread alone).
    failure setup(const srs_setup& s, int channels, int threads = 0);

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
    // Every bank whose buffer is full run (by channel and by block of
    // groups, on the workers), advanced, and given what it had no room for.
    void run_full();
    srs_setup s_;
    std::vector<std::unique_ptr<srs_bank>> banks_;
    std::vector<std::vector<float>> overflow_;   // per channel, samples told while its bank was full
    std::unique_ptr<srs_workers> workers_;
    std::vector<srs_workers::task> tasks_;
    int threads_ = 1;
    std::vector<std::vector<srs_line>> merged_;
    std::vector<srs_line> stretch_lines_;
    bool set_ = false;
    int channels_ = 0;
    int stretches_ = 0;
    bool whole_ = false;
    failure fail_;
};

}  // namespace spectrel
