// The transform thread: one segment at a time, handed over under the lock.
#include "engine/pipeline.h"

#include "platform/threads.h"

#include <cstring>

namespace spectrel {

transformer::~transformer()
{
    {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [this] { return !busy_; });
        stopping_ = true;
    }
    cv_.notify_all();
    if (running_) worker_.join();
}

void transformer::submit(const plan& p, const tables& tb, double ave, const cpair* y, spectrum& sp)
{
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return !busy_; });
    std::memcpy(y_, y, sizeof(cpair) * static_cast<std::size_t>(p.nsegment));
    p_ = p;
    tb_ = &tb;
    ave_ = ave;
    sp_ = &sp;
    busy_ = true;
    if (!running_) {
        running_ = true;
        worker_ = platform::quiet_thread([this] { work(); });
    }
    lk.unlock();
    cv_.notify_all();
}

void transformer::lend(pairs_ahead& reading)
{
    {
        const std::lock_guard<std::mutex> lk(mu_);
        reading_ = &reading;
        if (!running_) {
            running_ = true;
            worker_ = platform::quiet_thread([this] { work(); });
        }
    }
}

void transformer::poke()
{
    {
        const std::lock_guard<std::mutex> lk(mu_);
        poked_ = true;
    }
    cv_.notify_all();
}

void transformer::finish()
{
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return !busy_; });
}

void transformer::work()
{
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        cv_.wait(lk, [this] { return busy_ || stopping_ || (poked_ && reading_); });
        if (busy_) {
            // The segment is ours until busy_ is cleared: work on it unlocked.
            lk.unlock();
            transform(p_, *tb_, ave_, y_, *sp_);
            lk.lock();
            busy_ = false;
            cv_.notify_all();
            continue;
        }
        if (stopping_) return;
        // Chunks to convert, one at a time, until there are none or a
        // segment waits.
        poked_ = false;
        pairs_ahead* reading = reading_;
        lk.unlock();
        bool more = true;
        while (more) {
            more = reading->help();
            lk.lock();
            if (busy_ || stopping_) {
                // Back to the chunks once the segment is done.
                poked_ = more;
                break;
            }
            lk.unlock();
        }
        if (!lk.owns_lock()) lk.lock();
    }
}

}  // namespace spectrel
