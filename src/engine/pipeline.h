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
// segment pass (a text record's reading ahead), when it is lent one: the two
// threads share the reading, and the transform goes first.
//
// Beside the spectra, a sample_consumer may take every sample in order
// from the same read (sample_feed, on a thread of its own).
//
// Where the machine has cores to spare, a few more threads (chunk_helpers)
// transform channels of the segments handed over and convert chunks: the
// hand-over then holds up to three segments at once (as the memory allows),
// each channel of each transformed by whichever thread takes it, and the
// transform thread still adds them in segment order. Where reading is cheap
// (the segments come faster than one thread transforms them) and the owner
// gives the room, more threads still, which only transform, take the
// segments of a hand-over of up to twelve (as that room allows), so that the
// reading thread reads while the others transform; the sums are added in
// segment order all the same.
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

// Told of every sample of each channel, in order, in blocks: an analysis
// that needs the samples themselves (a shock response spectrum, a running
// rms) beside the spectra of the segments.
//
// The two share one read. The segment pass reads each channel's samples
// into its segment once (read2 the first segment, read3 the new samples of
// each later one); the samples a read has just added to the segment, and
// only those, are copied out of it before the segment is transformed, into
// a block of a fixed ring (sample_feed), and told from there on a thread of
// their own. So this consumer sees exactly the samples the segments are
// made of, after the slice and the checks, each once and in the record's
// order, and also those at the end of a stretch too few for a segment; the
// segments are read, transformed and summed as they are with no consumer
// (nothing is copied then), their arithmetic untouched. The calls come in
// this order, none two at once: begin; per stretch (the whole record, or
// with gaps split each even stretch) stretch, then the blocks, each
// channel's in turn for each read, then stretch_end; end.
class sample_consumer {
public:
    virtual ~sample_consumer() = default;
    // The segment pass starts, with `channels` channels (a run that fails
    // before it tells nothing).
    virtual void begin(int channels) = 0;
    // A stretch begins with the run's sample `first` (from 0, counted over
    // every stretch), at time t0, dt apart as the stretch's first segment
    // found it (0 where the stretch ended before a segment was full).
    virtual void stretch(std::int64_t first, double t0, double dt) = 0;
    // Channel ch's samples first .. first + n - 1 of the run, a[0 .. n).
    virtual void block(int ch, std::int64_t first, const float* a, std::int32_t n) = 0;
    // The stretch ended: its last `left` samples fill no segment (they were
    // told all the same).
    virtual void stretch_end(std::int64_t left) = 0;
    // No sample comes after: `whole` when the pass read its data to their
    // end, false when a failure ended it.
    virtual void end(bool whole) = 0;
};

// The ring between the segment pass and a sample_consumer: a few blocks,
// each the new samples of one read of every channel, filled by the reading
// thread (a block waits only while every one is still being told) and told
// to the consumer, in the order they were filled, by a thread of the
// ring's own. The blocks are sized once per run by its channels and
// segment size (and kept for the next run when large enough).
class sample_feed {
public:
    sample_feed() = default;
    ~sample_feed();
    sample_feed(const sample_feed&) = delete;
    sample_feed& operator=(const sample_feed&) = delete;

    // A run with K channels of segments of up to n samples begins, told to
    // c: its begin here, on the caller's thread, everything after on the
    // ring's (started now if it is not yet).
    void begin(sample_consumer& c, int K, std::int32_t n);
    // Channel k's samples just read: n of them, `stride` floats apart from
    // a (the block is filled channel by channel, then given by put()).
    void add(int k, const float* a, std::ptrdiff_t stride, std::int32_t n);
    // The samples added since the last put, told as one block of each
    // channel: after stretch() when `begins` (the stretch's t0 and dt);
    // then stretch_end(left) when `ends`.
    void put(bool begins, double t0, double dt, bool ends, std::int64_t left);
    // end(whole) is told after every block; returns once it has been.
    void end(bool whole);
    // Waits until every block given is told (and end, when given): on
    // every way out of a run. A run not ended by end() is told nothing
    // more.
    void finish();
    // Whether a run is being fed (begin, and no finish since).
    bool active() const { return consumer_ != nullptr; }

private:
    static constexpr int depth = 4;
    struct slot {
        bool begins = false;
        double t0 = 0.0;
        double dt = 0.0;
        bool ends = false;
        std::int64_t left = 0;
        bool last = false;   // end(whole) after this slot's blocks
        bool whole = false;
        std::int64_t first = 0;
        std::int32_t n[max_channels] = {};
    };
    float* samples(int s, int k)
    {
        return buf_.data() + (static_cast<std::size_t>(s) * static_cast<std::size_t>(K_) +
                              static_cast<std::size_t>(k)) *
                                 static_cast<std::size_t>(cap_);
    }
    void work();
    void tell(const slot& s, int at);
    int next_free(std::unique_lock<std::mutex>& lk);   // lk holds mu_

    sample_consumer* consumer_ = nullptr;
    int K_ = 0;
    std::int32_t cap_ = 0;
    std::vector<float> buf_;   // depth x K_ x cap_ samples
    slot slot_[depth];
    int fill_ = 0;             // the slot the reading thread fills (-1: none taken)
    bool filling_ = false;
    std::int64_t told_ = 0;    // samples of each channel given so far
    std::uint64_t put_ = 0;    // slots given
    std::uint64_t done_ = 0;   // slots told

    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::thread worker_;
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
    // At most `most` threads; by default one for each core beyond two and
    // `beside` (the threads of another crew).
    explicit chunk_helpers(int most = ahead_work::max_helpers - 1, int beside = 0);
    ~chunk_helpers();
    chunk_helpers(const chunk_helpers&) = delete;
    chunk_helpers& operator=(const chunk_helpers&) = delete;

    // How many threads start (0 to the most given); by default, one for
    // each core beyond two that the process may run on (and beyond the other
    // crew's most). Only before they are started, or after stop().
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
    int most_;
    int want_;
    std::vector<std::thread> threads_;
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

    // The threads beside the transform thread that transform channels and
    // convert chunks (their count may be set before the first lend, for
    // tests).
    chunk_helpers& converters() { return converters_; }
    // The threads that only transform, where submit shares the transforms:
    // by default one for each core beyond two and the converters' most, so
    // that with them and the transform thread there is up to a thread for
    // each segment of the largest hand-over (their count may be set before
    // the first submit with `share`, for tests).
    chunk_helpers& spreaders() { return spreaders_; }
    // The room the hand-over may take for the spreaders' segments (0, the
    // default: no spreaders, and the hand-over of the converters alone).
    // Before a prepare.
    void set_spread_room(std::size_t bytes)
    {
        const std::lock_guard<std::mutex> lk(mu_);
        spread_room_ = bytes;
    }

private:
    void work();
    void start_thread();   // under mu_
    // Under mu_: a channel of a segment handed over that no thread has
    // taken; false when there is none. Transforms it (lk let go meanwhile).
    bool transform_one(std::unique_lock<std::mutex>& lk);
    // Under mu_ (held by lk, let go meanwhile): the task given to assist,
    // run; a failure of it is kept for the caller's next submit.
    void run_task(std::unique_lock<std::mutex>& lk);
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
    // Segments handed over at once: with converters, and with spreaders.
    static constexpr int max_handed = 3;
    static constexpr int max_spread = 12;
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
    handed slot_[max_spread];
    double ave_[max_spread][max_channels] = {};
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
    bool spread_ = false;            // the spreaders take segments of this run
    std::size_t spread_room_ = 0;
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
    chunk_helpers spreaders_{max_spread - 1 - (ahead_work::max_helpers - 1), ahead_work::max_helpers - 1};
};

}  // namespace spectrel
