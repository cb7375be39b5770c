// The shock response spectrum fed from a run's samples in order.
#include "engine/shock/srs_consumer.h"

#include "platform/threads.h"

#include <algorithm>

namespace spectrel {

srs_workers::~srs_workers()
{
    {
        std::lock_guard<std::mutex> lk(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void srs_workers::start(int n)
{
    while (static_cast<int>(threads_.size()) < n) threads_.push_back(platform::quiet_thread([this] { work(); }));
}

void srs_workers::take_tasks()
{
    const std::vector<task>& t = *tasks_;
    for (std::size_t i = next_.fetch_add(1); i < t.size(); i = next_.fetch_add(1)) t[i].bank->run(t[i].g0, t[i].g1);
}

void srs_workers::work()
{
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        wake_.wait(lk, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        lk.unlock();
        take_tasks();
        lk.lock();
        if (--busy_ == 0) done_.notify_all();
    }
}

void srs_workers::run(const std::vector<task>& tasks)
{
    if (threads_.empty() || tasks.size() < 2) {
        for (const task& t : tasks) t.bank->run(t.g0, t.g1);
        return;
    }
    {
        std::lock_guard<std::mutex> lk(mu_);
        tasks_ = &tasks;
        next_.store(0);
        busy_ = static_cast<int>(threads_.size());
        ++generation_;
    }
    wake_.notify_all();
    take_tasks();
    std::unique_lock<std::mutex> lk(mu_);
    done_.wait(lk, [&] { return busy_ == 0; });
    tasks_ = nullptr;
}

failure srs_consumer::setup(const srs_setup& s, int channels, int threads)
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
    overflow_.assign(static_cast<std::size_t>(channels), {});
    // As many threads as the cores allow and the tasks use: every channel's
    // groups, each a task.
    const std::size_t groups = banks_.empty() ? 0 : banks_.front()->groups();
    const int tasks = static_cast<int>(std::min<std::size_t>(groups * static_cast<std::size_t>(channels), 256));
    threads_ = threads > 0 ? threads : std::min(platform::usable_cores(), std::max(1, tasks));
    if (threads_ > 1) {
        if (!workers_) workers_ = std::make_unique<srs_workers>();
        workers_->start(threads_ - 1);
    }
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
    overflow_.resize(banks_.size());
    for (std::vector<float>& o : overflow_) o.clear();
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
    if (ch < 0 || ch >= channels_ || n <= 0) return;
    const std::size_t c = static_cast<std::size_t>(ch);
    if (threads_ <= 1) {
        banks_[c]->block(a, n);
        return;
    }
    // The samples go to the bank while it has room, the rest wait in the
    // channel's overflow; once the read's last channel is told, every full
    // bank runs at once.
    std::vector<float>& o = overflow_[c];
    if (o.empty()) {
        const std::int32_t k = banks_[c]->take(a, n);
        a += k;
        n -= k;
    }
    o.insert(o.end(), a, a + n);
    if (ch == channels_ - 1 || o.size() > (std::size_t{1} << 20)) run_full();
}

void srs_consumer::run_full()
{
    for (;;) {
        tasks_.clear();
        for (int k = 0; k < channels_; ++k) {
            srs_bank& b = *banks_[static_cast<std::size_t>(k)];
            if (!b.full()) continue;
            // Blocks of groups: one group a task (sixteen natural frequencies).
            for (std::size_t g = 0; g < b.groups(); ++g) tasks_.push_back({&b, g, g + 1});
        }
        if (tasks_.empty()) return;
        workers_->run(tasks_);
        for (int k = 0; k < channels_; ++k) {
            const std::size_t c = static_cast<std::size_t>(k);
            srs_bank& b = *banks_[c];
            if (!b.full()) continue;
            b.advance();
            std::vector<float>& o = overflow_[c];
            const std::int32_t taken = b.take(o.data(), static_cast<std::int32_t>(o.size()));
            o.erase(o.begin(), o.begin() + taken);
        }
    }
}

void srs_consumer::stretch_end(std::int64_t /*left*/)
{
    if (threads_ > 1) {
        // What waits in an overflow goes in before the stretch ends.
        for (;;) {
            run_full();
            bool waiting = false;
            for (int k = 0; k < channels_; ++k) {
                const std::size_t c = static_cast<std::size_t>(k);
                std::vector<float>& o = overflow_[c];
                if (o.empty()) continue;
                const std::int32_t taken = banks_[c]->take(o.data(), static_cast<std::int32_t>(o.size()));
                o.erase(o.begin(), o.begin() + taken);
                waiting = waiting || !o.empty();
            }
            if (!waiting) break;
        }
    }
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
