// The read-ahead: a second thread fills chunks of pairs in turn; the reader
// takes them in the same turn. A chunk changes hands under the lock, so
// each side sees the other's entries whole.
#include "prefetch.h"

namespace spectrel {

void prefetch::start(pair_source& src, bool times_only)
{
    // Joins any earlier worker first: it would still be writing the chunks reset below, and
    // assigning over a joinable std::thread terminates the program.
    stop();
    src_ = &src;
    times_only_ = times_only;
    for (auto& c : chunks_) {
        c.count = 0;
        c.full = false;
        c.last = false;
        c.failure = source_failure::none;
    }
    take_ = 0;
    pos_ = 0;
    ended_ = false;
    failure_ = source_failure::none;
    line_ = 0;
    // Read before the worker exists; from then on only the worker calls the source, until it ends.
    offset_ = src.offset();
    stopping_ = false;
    running_ = true;
    worker_ = std::thread([this] { produce(); });
}

void prefetch::stop()
{
    if (!running_) return;
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Set under the lock so that the worker cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    cv_.notify_all();
    worker_.join();
    running_ = false;
}

void prefetch::produce()
{
    for (int c = 0;; c = (c + 1) % nchunks) {
        chunk& ch = chunks_[c];
        {
            std::unique_lock<std::mutex> lk(mu_);
            // A stop is noticed only here, so stop() may wait while up to 4096 entries are read.
            cv_.wait(lk, [&] { return !ch.full || stopping_; });
            if (stopping_) return;
        }
        // Filled without the lock: while full is false the reader keeps off this chunk.
        ch.count = 0;
        ch.last = false;
        while (ch.count < chunkcap) {
            entry& e = ch.e[ch.count++];
            e.got = times_only_ ? src_->read_time(e.t) : src_->read(e.t, e.a);
            e.line = src_->line();
            if (e.got == 0) {
                // The end takes an entry of its own, counted in count, so next() meets it in order
                // after the last pair.
                ch.last = true;
                break;
            }
        }
        ch.failure = src_->failure();
        ch.offset = src_->offset();
        {
            std::lock_guard<std::mutex> lk(mu_);
            ch.full = true;
        }
        cv_.notify_all();
        if (ch.last) return;
    }
}

inline int prefetch::next(double& t, float& a)
{
    if (ended_) return 0;
    chunk& ch = chunks_[take_];
    // One wait covers the whole chunk; its later entries need no lock.
    if (pos_ == 0) {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [&] { return ch.full; });
    }
    const entry& e = ch.e[pos_++];
    line_ = e.line;
    if (e.got == 0) {
        ended_ = true;
        failure_ = ch.failure;
        offset_ = ch.offset;
        return 0;
    }
    t = e.t;
    if (e.got == 2) a = e.a;   // a half pair leaves the amplitude as it was
    // Copied out because e may be overwritten once full is cleared below.
    const int got = e.got;
    if (pos_ == ch.count) {
        offset_ = ch.offset;
        {
            std::lock_guard<std::mutex> lk(mu_);
            ch.full = false;
        }
        cv_.notify_all();
        // Same turn as produce(): 0, 1, 2, 3, then 0 again.
        take_ = (take_ + 1) % nchunks;
        pos_ = 0;
    }
    return got;
}

int prefetch::read(double& t, float& a)
{
    return next(t, a);
}

int prefetch::read_time(double& t)
{
    float a = 0.0f;
    return next(t, a);
}

}  // namespace spectrel
