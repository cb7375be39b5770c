// The transform thread: one segment at a time, handed over under the lock.
#include "engine/pipeline.h"

#include "platform/threads.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

namespace spectrel {

transformer::~transformer()
{
    {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [this] { return !in_flight() && task_ == nullptr; });
        stopping_ = true;
    }
    cv_.notify_all();
    if (running_) worker_.join();
    converters_.stop();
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
    const std::size_t one = n * static_cast<std::size_t>(K);
    // With helpers to transform them, more segments at once, in some 2 MiB.
    nslots_ = 1;
    if (converters_.count() > 0) {
        const std::size_t fit = (std::size_t{2} << 20) / (one * sizeof(cpair));
        nslots_ = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(fit, 1), max_handed));
    }
    const std::size_t size = one * static_cast<std::size_t>(nslots_);
    if (size > y_size_) {
        y_.reset(sizeof(cpair) * size);   // no page is touched before a segment is copied in
        y_size_ = size;
        touched_ = 0;
    }
    p_prepared_ = p.nsegment;
    K_prepared_ = K;
    rows_.resize(static_cast<std::size_t>(K));
    for (auto& h : slot_) h = handed{};
    pending_ = 0;
    next_seq_ = next_add_ = 0;
}

void transformer::start_thread()
{
    if (!running_) {
        worker_ = platform::quiet_thread([this] { work(); });
        running_ = true;
    }
    if (converters_.count() > 0) converters_.start(channels_);
}

void transformer::submit(const plan& p, const tables& tb, int K, cpair* const* y, const double* ave,
                         std::int32_t index, double t, accumulators& acc, spectrum_listener* l)
{
    std::unique_lock<std::mutex> lk(mu_);
    // The run's storage may still be in the making (a task given to
    // assist); if the task failed, that storage is not there.
    cv_.wait(lk, [this] { return task_ == nullptr; });
    if (task_error_) std::rethrow_exception(std::exchange(task_error_, nullptr));
    // The thread, before any segment is handed over: one the system will
    // not start leaves nothing waiting for it.
    start_thread();
    // While the slot this segment goes to holds one the thread still has
    // to transform or add, this one is transformed here rather than waited
    // with; its spectra then wait for the thread to add them after the
    // segments before.
    const int q = static_cast<int>(next_seq_ % static_cast<std::uint64_t>(nslots_));
    const bool here = share_ && slot_[q].used && !slot_[q].shared;
    if (here) {
        lk.unlock();
        transform_segment(p, tb, K, y, ave);
        shared_.fetch_add(1, std::memory_order_relaxed);
        lk.lock();
    }
    cv_.wait(lk, [&] { return !slot_[q].used; });
    for (int k = 0; k < K; ++k) {
        std::memcpy(row(q, k), y[k], sizeof(cpair) * static_cast<std::size_t>(p.nsegment));
        ave_[q][k] = ave[k];
    }
    touched_ = std::max(touched_, static_cast<std::size_t>(q + 1) * static_cast<std::size_t>(K) *
                                      static_cast<std::size_t>(p.nsegment));
    K_ = K;
    p_ = p;
    tb_ = &tb;
    acc_ = &acc;
    l_ = l;
    handed& h = slot_[q];
    h.used = true;
    h.seq = next_seq_++;
    h.index = index;
    h.t = t;
    h.taken = h.done = here ? K : 0;
    h.shared = here;
    ++pending_;
    lk.unlock();
    cv_.notify_all();
    // Channels for the helpers to take beside the thread: all but one, or
    // the one where the next segment may come before it is transformed.
    const int pokes = here ? 0 : K > 1 ? K - 1 : nslots_ > 1 ? 1 : 0;
    for (int k = 0; k < pokes; ++k) converters_.poke();
}

bool transformer::transform_one(std::unique_lock<std::mutex>& lk)
{
    // The earliest segment first: the thread adds them in order.
    int q = -1;
    for (int m = 0; m < nslots_; ++m) {
        const handed& h = slot_[m];
        if (h.used && h.taken < K_ && (q < 0 || h.seq < slot_[q].seq)) q = m;
    }
    if (q < 0) return false;
    const int k = slot_[q].taken++;
    cpair* y = row(q, k);
    const double ave = ave_[q][k];
    const plan p = p_;
    const tables& tb = *tb_;
    lk.unlock();
    transform(p, tb, ave, y);
    lk.lock();
    if (++slot_[q].done == K_) cv_.notify_all();
    return true;
}

bool transformer::channel_work::help()
{
    std::unique_lock<std::mutex> lk(t->mu_);
    return t->transform_one(lk);
}

void transformer::touch()
{
    platform::prefault(y_.get(), sizeof(cpair) * static_cast<std::size_t>(p_prepared_) *
                                     static_cast<std::size_t>(K_prepared_) * static_cast<std::size_t>(nslots_));
}

void transformer::lend(ahead_work& reading)
{
    {
        const std::lock_guard<std::mutex> lk(mu_);
        reading_ = &reading;
        start_thread();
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
    first_ = nullptr;
    reading_ = nullptr;
}

void chunk_helpers::start(ahead_work& first)
{
    const std::lock_guard<std::mutex> lk(mu_);
    first_ = &first;
    threads_.reserve(static_cast<std::size_t>(want_));
    // A helper the system will not start is one fewer: the threads of the
    // run do its work.
    try {
        while (static_cast<int>(threads_.size()) < want_)
            threads_.push_back(platform::quiet_thread([this] { work(); }));
    } catch (const std::system_error&) {
    }
}

void chunk_helpers::lend(ahead_work& reading)
{
    const std::lock_guard<std::mutex> lk(mu_);
    reading_ = &reading;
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
        cv_.wait(lk, [&] { return stopping_ || pokes_ != seen; });
        if (stopping_) return;
        seen = pokes_;
        ahead_work* first = first_;
        ahead_work* reading = reading_;
        lk.unlock();
        // Pieces of work, one after another, while there are any.
        while ((first && first->help()) || (reading && reading->help())) {
        }
        lk.lock();
    }
}

void transformer::finish()
{
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return !in_flight() && task_ == nullptr; });
}

void transformer::assist(side_task& t)
{
    {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [this] { return !in_flight() && task_ == nullptr; });
        task_ = &t;
        task_error_ = nullptr;
        try {
            start_thread();
        } catch (...) {
            task_ = nullptr;
            throw;
        }
    }
    cv_.notify_all();
}

void transformer::work()
{
    std::unique_lock<std::mutex> lk(mu_);
    auto head = [this]() -> handed* {
        if (pending_ == 0) return nullptr;
        handed& h = slot_[next_add_ % static_cast<std::uint64_t>(nslots_)];
        return h.used && h.seq == next_add_ ? &h : nullptr;
    };
    auto untaken = [this] {
        for (int m = 0; m < nslots_; ++m)
            if (slot_[m].used && slot_[m].taken < K_) return true;
        return false;
    };
    for (;;) {
        cv_.wait(lk, [&] { return in_flight() || task_ || stopping_ || (poked_ && reading_); });
        if (task_ && !in_flight()) {
            side_task* t = task_;
            lk.unlock();
            std::exception_ptr error;
            try {
                t->run();
            } catch (...) {
                // For the caller, whose next submit throws it.
                error = std::current_exception();
            }
            lk.lock();
            task_error_ = error;
            task_ = nullptr;
            cv_.notify_all();
            continue;
        }
        if (in_flight()) {
            // The next segment in order, once all its channels are
            // transformed, is added here; until then the thread transforms
            // channels (the earliest first) or waits for the helpers'.
            handed* h = head();
            if (h && h->done == K_) {
                const int q = static_cast<int>(h - slot_);
                for (int k = 0; k < K_; ++k) rows_[static_cast<std::size_t>(k)] = row(q, k);
                const std::int32_t index = h->index;
                const double t = h->t;
                const plan p = p_;
                const int K = K_;
                accumulators& acc = *acc_;
                spectrum_listener* l = l_;
                lk.unlock();
                add_spectra(p, K, rows_.data(), index, t, acc, l);
                lk.lock();
                h->used = false;
                --pending_;
                ++next_add_;
                cv_.notify_all();
                continue;
            }
            if (transform_one(lk)) continue;
            // Every channel is taken, and a helper has the head's: wait.
            cv_.wait(lk, [&] {
                handed* g = head();
                return (g && g->done == K_) || untaken() || stopping_;
            });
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
            if (in_flight() || task_ || stopping_) {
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
