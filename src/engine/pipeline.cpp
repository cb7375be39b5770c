// The transform thread: one segment at a time, handed over under the lock.
#include "engine/pipeline.h"

#include "platform/threads.h"

#include <algorithm>
#include <cstring>

namespace spectrel {

transformer::~transformer()
{
    {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [this] { return !busy_ && task_ == nullptr; });
        stopping_ = true;
    }
    cv_.notify_all();
    if (running_) worker_.join();
}

void transform_segment(const plan& p, const tables& tb, int K, cpair* const* y, const double* ave)
{
    for (int k = 0; k < K; ++k) transform(p, tb, ave[k], y[k]);
}

void add_spectra(const plan& p, int K, const cpair* const* X, std::int32_t index, double t, accumulators& acc,
                 spectrum_listener* l)
{
    acc.add(X);
    if (l)
        for (int k = 0; k < K; ++k) l->segment_spectrum(k, index, t, X[k], spectrum_lines(p));
}

void segment_spectra(const plan& p, const tables& tb, int K, cpair* const* y, const double* ave, std::int32_t index,
                     double t, accumulators& acc, spectrum_listener* l)
{
    transform_segment(p, tb, K, y, ave);
    add_spectra(p, K, y, index, t, acc, l);
}

void transformer::prepare(const plan& p, int K, bool share)
{
    const std::unique_lock<std::mutex> lk(mu_);
    share_ = share;
    shared_.store(0, std::memory_order_relaxed);
    const auto n = static_cast<std::size_t>(p.nsegment);
    const std::size_t size = n * static_cast<std::size_t>(K);
    if (size > y_size_) {
        y_.reset(sizeof(cpair) * size);   // no page is touched before a segment is copied in
        y_size_ = size;
        used_ = false;
    }
    p_prepared_ = p.nsegment;
    K_prepared_ = K;
    rows_.resize(static_cast<std::size_t>(K));
    ave_.resize(static_cast<std::size_t>(K));
    auto* y = static_cast<cpair*>(y_.get());
    for (int k = 0; k < K; ++k) rows_[static_cast<std::size_t>(k)] = y + n * static_cast<std::size_t>(k);
}

void transformer::submit(const plan& p, const tables& tb, int K, cpair* const* y, const double* ave,
                         std::int32_t index, double t, accumulators& acc, spectrum_listener* l)
{
    std::unique_lock<std::mutex> lk(mu_);
    // The run's storage may still be in the making (a task given to
    // assist).
    cv_.wait(lk, [this] { return task_ == nullptr; });
    // While the thread has the segment before to transform, this one is
    // transformed here rather than waited with; its spectra then wait for
    // the thread to add them after the segment before.
    const bool here = share_ && busy_ && !spectra_;
    if (here) {
        lk.unlock();
        transform_segment(p, tb, K, y, ave);
        shared_.fetch_add(1, std::memory_order_relaxed);
        lk.lock();
    }
    cv_.wait(lk, [this] { return !busy_; });
    for (int k = 0; k < K; ++k) {
        std::memcpy(rows_[static_cast<std::size_t>(k)], y[k], sizeof(cpair) * static_cast<std::size_t>(p.nsegment));
        ave_[static_cast<std::size_t>(k)] = ave[k];
    }
    used_ = true;
    K_ = K;
    p_ = p;
    tb_ = &tb;
    index_ = index;
    t_ = t;
    acc_ = &acc;
    l_ = l;
    spectra_ = here;
    busy_ = true;
    if (!running_) {
        running_ = true;
        worker_ = platform::quiet_thread([this] { work(); });
    }
    lk.unlock();
    cv_.notify_all();
}

void transformer::touch()
{
    platform::prefault(y_.get(), sizeof(cpair) * static_cast<std::size_t>(p_prepared_) * static_cast<std::size_t>(K_prepared_));
}

void transformer::lend(ahead_work& reading)
{
    {
        const std::lock_guard<std::mutex> lk(mu_);
        reading_ = &reading;
        if (!running_) {
            running_ = true;
            worker_ = platform::quiet_thread([this] { work(); });
        }
    }
    converters_.lend(reading);
}

void transformer::poke()
{
    {
        const std::lock_guard<std::mutex> lk(mu_);
        poked_ = true;
    }
    cv_.notify_all();
    converters_.poke();
}

int chunk_helpers::default_count()
{
    return std::min(std::max(platform::usable_cores() - 2, 0), ahead_work::max_helpers - 1);
}

chunk_helpers::~chunk_helpers()
{
    stop();
}

void chunk_helpers::set_count(int n)
{
    const std::lock_guard<std::mutex> lk(mu_);
    if (threads_.empty()) want_ = std::min(std::max(n, 0), ahead_work::max_helpers - 1);
}

void chunk_helpers::stop()
{
    {
        const std::lock_guard<std::mutex> lk(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    const std::lock_guard<std::mutex> lk(mu_);
    threads_.clear();
    stopping_ = false;
    reading_ = nullptr;
}

void chunk_helpers::lend(ahead_work& reading)
{
    const std::lock_guard<std::mutex> lk(mu_);
    reading_ = &reading;
    while (static_cast<int>(threads_.size()) < want_) threads_.push_back(platform::quiet_thread([this] { work(); }));
}

void chunk_helpers::poke()
{
    {
        const std::lock_guard<std::mutex> lk(mu_);
        if (threads_.empty()) return;
        ++pokes_;
    }
    // One thread for the chunk there may be to cut: one that finds
    // another pokes again (read_ahead cuts one chunk at a time).
    cv_.notify_one();
}

void chunk_helpers::work()
{
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        cv_.wait(lk, [&] { return stopping_ || (pokes_ != seen && reading_); });
        if (stopping_) return;
        seen = pokes_;
        ahead_work* reading = reading_;
        lk.unlock();
        // Chunks to convert, one after another, while there are any.
        while (reading->help()) {
        }
        lk.lock();
    }
}

void transformer::finish()
{
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return !busy_ && task_ == nullptr; });
}

void transformer::assist(side_task& t)
{
    {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [this] { return !busy_ && task_ == nullptr; });
        task_ = &t;
        if (!running_) {
            running_ = true;
            worker_ = platform::quiet_thread([this] { work(); });
        }
    }
    cv_.notify_all();
}

void transformer::work()
{
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        cv_.wait(lk, [this] { return busy_ || task_ || stopping_ || (poked_ && reading_); });
        if (task_ && !busy_) {
            side_task* t = task_;
            lk.unlock();
            t->run();
            lk.lock();
            task_ = nullptr;
            cv_.notify_all();
            continue;
        }
        if (busy_) {
            // The segment is ours until busy_ is cleared: work on it unlocked.
            const bool raw = !spectra_;
            lk.unlock();
            if (raw) transform_segment(p_, *tb_, K_, rows_.data(), ave_.data());
            add_spectra(p_, K_, rows_.data(), index_, t_, *acc_, l_);
            lk.lock();
            busy_ = false;
            cv_.notify_all();
            continue;
        }
        if (stopping_) return;
        // Chunks to convert, one at a time, until there are none or a
        // segment waits.
        poked_ = false;
        ahead_work* reading = reading_;
        lk.unlock();
        bool more = true;
        while (more) {
            more = reading->help();
            lk.lock();
            if (busy_ || task_ || stopping_) {
                // Back to the chunks once the segment (or task) is done.
                poked_ = more;
                break;
            }
            lk.unlock();
        }
        if (!lk.owns_lock()) lk.lock();
    }
}

}  // namespace spectrel
