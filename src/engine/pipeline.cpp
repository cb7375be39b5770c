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
    spreaders_.stop();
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
    // With helpers to transform them, more segments at once, in some 2 MiB;
    // with spreaders too, up to one for each thread that transforms, in the
    // room given for them.
    nslots_ = 1;
    const bool spread = share && spreaders_.count() > 0 && spread_room_ > 0;
    spread_ = spread;
    if (converters_.count() > 0 || spread) {
        const std::size_t room = spread ? spread_room_ : std::size_t{2} << 20;
        const std::size_t most =
            spread ? static_cast<std::size_t>(std::min(1 + converters_.count() + spreaders_.count(), max_spread))
                   : max_handed;
        const std::size_t fit = room / (one * sizeof(cpair));
        nslots_ = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(fit, 1), most));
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
    if (spread_) spreaders_.start(channels_);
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
    const std::uint64_t seq = h.seq;
    const bool spread = spread_;
    ++pending_;
    lk.unlock();
    cv_.notify_all();
    // Channels for the helpers to take beside the thread: all but one, or
    // the one where the next segment may come before it is transformed.
    const int pokes = here ? 0 : K > 1 ? K - 1 : nslots_ > 1 ? 1 : 0;
    // Sharing with spreaders, the pokes go to either crew in turn (a thread
    // woken takes channels until none is left).
    for (int k = 0; k < pokes; ++k) {
        if (spread && (converters_.count() == 0 || ((seq + static_cast<std::uint64_t>(k)) & 1) != 0))
            spreaders_.poke();
        else
            converters_.poke();
    }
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

chunk_helpers::chunk_helpers(int most, int beside)
    : most_(most), want_(std::min(std::max(platform::usable_cores() - 2 - beside, 0), most))
{
}

chunk_helpers::~chunk_helpers()
{
    stop();
}

void chunk_helpers::set_count(int n)
{
    const std::lock_guard<std::mutex> lk(mu_);
    if (threads_.empty()) want_ = std::min(std::max(n, 0), most_);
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

void transformer::run_task(std::unique_lock<std::mutex>& lk)
{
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
            run_task(lk);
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

sample_feed::~sample_feed()
{
    {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [this] { return done_ == put_; });
        stopping_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void sample_feed::begin(sample_consumer& c, int K, std::int32_t n)
{
    finish();
    const std::size_t size =
        static_cast<std::size_t>(depth) * static_cast<std::size_t>(K) * static_cast<std::size_t>(n);
    if (buf_.size() < size) buf_.resize(size);
    K_ = K;
    cap_ = n;
    told_ = 0;
    filling_ = false;
    {
        const std::unique_lock<std::mutex> lk(mu_);
        consumer_ = &c;
        // Signals go to the program's own thread, not this one.
        if (!worker_.joinable()) worker_ = platform::quiet_thread([this] { work(); });
    }
    c.begin(K);
}

int sample_feed::next_free(std::unique_lock<std::mutex>& lk)
{
    cv_.wait(lk, [this] { return put_ - done_ < static_cast<std::uint64_t>(depth); });
    const int at = static_cast<int>(put_ % depth);
    slot_[at] = slot{};
    slot_[at].first = told_;
    return at;
}

void sample_feed::add(int k, const float* a, std::ptrdiff_t stride, std::int32_t n)
{
    if (!filling_) {
        std::unique_lock<std::mutex> lk(mu_);
        fill_ = next_free(lk);
        filling_ = true;
    }
    float* to = samples(fill_, k);
    for (std::int32_t q = 0; q < n; ++q) to[q] = a[q * stride];
    slot_[fill_].n[k] = n;
}

void sample_feed::put(bool begins, double t0, double dt, bool ends, std::int64_t left)
{
    std::unique_lock<std::mutex> lk(mu_);
    if (!filling_) fill_ = next_free(lk);
    slot& s = slot_[fill_];
    s.begins = begins;
    s.t0 = t0;
    s.dt = dt;
    s.ends = ends;
    s.left = left;
    told_ += s.n[0];
    filling_ = false;
    ++put_;
    cv_.notify_all();
}

void sample_feed::end(bool whole)
{
    {
        std::unique_lock<std::mutex> lk(mu_);
        const int at = next_free(lk);
        slot_[at].last = true;
        slot_[at].whole = whole;
        filling_ = false;
        ++put_;
    }
    cv_.notify_all();
    finish();
}

void sample_feed::finish()
{
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return done_ == put_; });
    consumer_ = nullptr;
    filling_ = false;
}

void sample_feed::tell(const slot& s, int at)
{
    sample_consumer& c = *consumer_;
    if (s.begins) c.stretch(s.first, s.t0, s.dt);
    for (int k = 0; k < K_; ++k)
        if (s.n[k] > 0) c.block(k, s.first, samples(at, k), s.n[k]);
    if (s.ends) c.stretch_end(s.left);
    if (s.last) c.end(s.whole);
}

void sample_feed::work()
{
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        cv_.wait(lk, [this] { return stopping_ || done_ < put_; });
        if (done_ == put_) return;
        const int at = static_cast<int>(done_ % depth);
        const slot s = slot_[at];
        lk.unlock();
        tell(s, at);
        lk.lock();
        ++done_;
        cv_.notify_all();
    }
}

}  // namespace spectrel
