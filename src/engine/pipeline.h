// The conditioning and transform of segments on a second thread: while it
// transforms one segment of every channel, the reader goes on with the
// text of the next. Segments are transformed in the order they are handed
// over, and their spectra given to the accumulators in that order, so the
// sums come out with the same bits as when the segment loop transforms
// each segment itself (segment_spectra, where it was read).
//
// The hand-over copies the segments into a buffer sized for the run's
// channels and segment size once per run (nothing is allocated per
// segment).
//
// Where reading is cheap (a record of frames), the reading thread shares
// the transforms: a segment handed over while the thread is transforming
// the one before is transformed by the reader, where it was read, and
// handed over as spectra. Either way the thread adds every segment's
// spectra to the accumulators, and tells the listener, in segment order:
// the sums are the same bits whoever transformed which segment.
//
// While no segment waits, the thread converts chunks of the record for the
// segment pass (pairs_ahead, table_ahead), when it is lent one: the two threads share
// the reading, and the transform goes first.
//
// Where the machine has cores to spare, a few more threads (chunk_helpers)
// transform channels of the segments handed over and convert chunks: the
// hand-over then holds up to three segments at once (as the memory allows),
// each channel of each transformed by whichever thread takes it, and the
// transform thread still adds them in segment order.
#pragma once

#include "engine/accumulate.h"
#include "engine/plan.h"
#include "engine/source/ahead.h"
#include "engine/spectral.h"
#include "platform/memory.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace spectrel {

// Told of each segment's spectra, in order, one segment at a time (on the
// transform thread when there is one).
class spectrum_listener {
public:
    virtual ~spectrum_listener() = default;
    // Segment `index` (from 1) of channel ch, whose first sample is at time
    // t: its spectrum X[j]/n, lines 0 to nlines - 1.
    virtual void segment_spectrum(int ch, std::int32_t index, double t, const cpair* X, std::int32_t nlines) = 0;
};

// One segment of every channel, its samples y[k][0 .. p.nsegment-1] and
// their means as read ave[k]: each conditioned and transformed in place
// (transform), then the spectra given to acc and told to l (when given).
void segment_spectra(const plan& p, const tables& tb, int K, cpair* const* y, const double* ave, std::int32_t index,
                     double t, accumulators& acc, spectrum_listener* l);

// The two halves of segment_spectra: the transforms of K channels' segment
// in place, and the spectra so made given to acc and told to l.
void transform_segment(const plan& p, const tables& tb, int K, cpair* const* y, const double* ave);
void add_spectra(const plan& p, int K, const cpair* const* X, std::int32_t index, double t, accumulators& acc,
                 spectrum_listener* l);

// Threads beside the transform thread that do its pieces of work (first:
// the channels handed over to transform) and convert chunks of a reading
// lent to them. Started when first needed, they wait for a poke between
// pieces.
class chunk_helpers {
public:
    chunk_helpers() = default;
    ~chunk_helpers();
    chunk_helpers(const chunk_helpers&) = delete;
    chunk_helpers& operator=(const chunk_helpers&) = delete;

    // How many threads start (0 to max_helpers - 1); by default, one for
    // each core beyond two that the process may run on. Only before they
    // are started, or after stop().
    void set_count(int n);
    int count() const { return want_; }

    // Starts the threads, if not yet, with `first` the work they look for
    // before any reading.
    void start(ahead_work& first);
    // And gives them the reading.
    void lend(ahead_work& reading);
    void poke();
    // Ends the threads (a later start begins them again).
    void stop();

private:
    void work();

    std::mutex mu_;
    std::condition_variable cv_;
    ahead_work* first_ = nullptr;
    ahead_work* reading_ = nullptr;
    std::uint64_t pokes_ = 0;   // one more each poke; a thread works until it has seen the last one
    bool stopping_ = false;
    int want_ = default_count();
    std::vector<std::thread> threads_;

    static int default_count();
};

// Work the transform thread does beside the caller once the segments are
// done (run once, on that thread).
class side_task {
public:
    virtual ~side_task() = default;
    virtual void run() = 0;
};

class transformer final : public idle_helper {
public:
    transformer() { channels_.t = this; }
    virtual ~transformer();
    transformer(const transformer&) = delete;
    transformer& operator=(const transformer&) = delete;

    // Sizes the hand-over for K channels of segments of p.nsegment samples
    // (no segment may be waiting); with `share`, submit transforms a
    // segment itself while the thread transforms the one before.
    void prepare(const plan& p, int K, bool share = false);

    // Hands over a full segment of each of K channels (as prepared), y[k]
    // and ave[k]: segment_spectra on the second thread, or (sharing, while
    // the thread transforms the segment before) transform_segment here, in
    // y, and add_spectra on the thread. Waits only while the segment before
    // is still being transformed or added. y is free again (and may have
    // been transformed) on return. Nothing may read acc, or change tb,
    // until finish().
    void submit(const plan& p, const tables& tb, int K, cpair* const* y, const double* ave, std::int32_t index,
                double t, accumulators& acc, spectrum_listener* l);

    // The segments transformed by submit itself since prepare (a figure
    // for tests and benchmarks).
    std::int64_t shared() const { return shared_.load(std::memory_order_relaxed); }

    // Waits until every segment handed over is in the accumulators, and
    // the task given to assist (if any) has run.
    void finish();

    // Runs t.run() on the thread, once the segments handed over are in the
    // accumulators (the thread is started now if it is not yet); returns at
    // once. submit and finish() wait for it; t must outlive that. What t.run()
    // throws (no memory for the storage it makes) the next submit throws.
    void assist(side_task& t);

    // The hand-over's storage, idle once every segment is in (after
    // finish()), lent for other use until the next prepare or submit: at
    // least `bytes` of it, already touched by the run; nullptr when it is
    // smaller (or was never used).
    void* idle_room(std::size_t bytes) const
    {
        return bytes > 0 && bytes <= touched_ * sizeof(cpair) ? y_.get() : nullptr;
    }

    // The segments the hand-over holds at once (as prepared).
    int handed_slots() const { return nslots_; }

    // Fills the pages of the hand-over as prepared (a page first touched
    // costs a fault): from a task given to assist, while the caller reads
    // the first segment.
    void touch();

    // The reading to help with while idle (kept for every later run; the
    // thread is started now if it is not yet).
    void lend(ahead_work& reading);

    // There may be chunks to convert.
    void poke() override;
    // The transform thread and the chunk helpers.
    int helpers() const override { return 1 + converters_.count(); }

    // The threads beside the transform thread that only convert chunks
    // (their count may be set before the first lend, for tests).
    chunk_helpers& converters() { return converters_; }

private:
    void work();
    void start_thread();   // under mu_
    // Under mu_: a channel of a segment handed over that no thread has
    // taken; false when there is none. Transforms it (lk let go meanwhile).
    bool transform_one(std::unique_lock<std::mutex>& lk);
    bool in_flight() const { return pending_ > 0; }   // under mu_

    // The chunk helpers' share of the transforms.
    struct channel_work final : ahead_work {
        transformer* t = nullptr;
        bool help() override;
    };

    // A segment handed over: its K channels' samples (then spectra) in y_.
    struct handed {
        bool used = false;         // holds a segment not yet added
        std::uint64_t seq = 0;
        std::int32_t index = 0;
        double t = 0.0;
        int taken = 0;             // channels a thread has taken to transform
        int done = 0;              // channels transformed
        bool shared = false;       // transformed by submit itself
    };
    static constexpr int max_handed = 3;
    cpair* row(int slot, int k) const
    {
        return static_cast<cpair*>(y_.get()) +
               (static_cast<std::size_t>(slot) * static_cast<std::size_t>(K_prepared_) + static_cast<std::size_t>(k)) *
                   static_cast<std::size_t>(p_prepared_);
    }

    // The segments handed over, nslots_ of them, sized once for the largest
    // run, and not filled (each submit writes what the transform reads, all
    // of it: huge pages, where offered, cost no memory that would not be
    // used).
    platform::large_block y_;
    std::size_t y_size_ = 0;
    std::size_t touched_ = 0;   // of y_'s elements, those segments have been copied into (their pages are touched)
    std::int32_t p_prepared_ = 0;   // the segment size and channels of the last prepare
    int K_prepared_ = 0;
    int nslots_ = 1;
    handed slot_[max_handed];
    double ave_[max_handed][max_channels] = {};
    std::vector<cpair*> rows_;   // a slot's rows, for add_spectra (the thread's own)
    int pending_ = 0;            // slots in use
    std::uint64_t next_seq_ = 0; // of the next segment handed over
    std::uint64_t next_add_ = 0; // of the next segment to add
    int K_ = 0;
    plan p_;
    const tables* tb_ = nullptr;
    accumulators* acc_ = nullptr;
    spectrum_listener* l_ = nullptr;

    bool share_ = false;
    std::atomic<std::int64_t> shared_{0};

    std::mutex mu_;
    std::condition_variable cv_;
    side_task* task_ = nullptr;   // given to assist, not yet run to its end
    std::exception_ptr task_error_;   // what the last task threw, for the next submit
    bool stopping_ = false;
    bool running_ = false;
    ahead_work* reading_ = nullptr;
    bool poked_ = false;
    std::thread worker_;
    channel_work channels_;
    chunk_helpers converters_;
};

}  // namespace spectrel
