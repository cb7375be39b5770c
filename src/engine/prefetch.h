// A pair source that reads ahead on a second thread: while the segment
// loop conditions and transforms one segment, the text of the next is
// already being converted. The pairs come out exactly as the source gives
// them, in the same order, with the same end of the data, the same failure
// and the same line of each pair; only the work moves to another core.
//
// The read-ahead holds a few thousand pairs in fixed chunks (nothing is
// allocated while it runs). Where threads are not available it reads
// straight through.
#pragma once

#include "record.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace spectrel {

class prefetch final : public pair_source {
public:
    prefetch() = default;
    ~prefetch() override { stop(); }
    prefetch(const prefetch&) = delete;
    prefetch& operator=(const prefetch&) = delete;

    // Starts reading ahead from src, with src.read() (amplitudes converted)
    // or, when times_only, with src.read_time().
    void start(pair_source& src, bool times_only);

    // Ends the read-ahead (and waits for the second thread). The source is
    // then left wherever the read-ahead had taken it.
    void stop();

    int read(double& t, float& a) override;
    int read_time(double& t) override;
    source_failure failure() const override { return failure_; }
    std::int64_t line() const override { return line_; }
    std::int64_t offset() const override { return offset_; }

private:
    static constexpr int nchunks = 4;
    static constexpr int chunkcap = 4096;

    struct entry {
        double t;
        float a;
        std::int32_t got;
        std::int64_t line;
    };
    struct chunk {
        entry e[chunkcap];
        int count = 0;              // entries filled
        bool full = false;          // handed to the reader
        bool last = false;          // the data end in this chunk
        source_failure failure = source_failure::none;
        std::int64_t offset = 0;    // the source's offset after the chunk
    };

    void produce();
    int next(double& t, float& a);

    pair_source* src_ = nullptr;
    bool times_only_ = false;
    chunk chunks_[nchunks];
    int take_ = 0;      // chunk being read
    int pos_ = 0;       // entry being read in it
    bool ended_ = true;
    source_failure failure_ = source_failure::none;
    std::int64_t line_ = 0;
    std::int64_t offset_ = 0;

    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    bool running_ = false;
    std::thread worker_;
};

}  // namespace spectrel
