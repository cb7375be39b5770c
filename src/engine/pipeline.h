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
// While no segment waits, the thread converts chunks of the record for the
// segment pass (pairs_ahead, table_ahead), when it is lent one: the two threads share
// the reading, and the transform goes first.
#pragma once

#include "engine/accumulate.h"
#include "engine/plan.h"
#include "engine/source/ahead.h"
#include "engine/spectral.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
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

class transformer final : public idle_helper {
public:
    transformer() = default;
    virtual ~transformer();
    transformer(const transformer&) = delete;
    transformer& operator=(const transformer&) = delete;

    // Sizes the hand-over for K channels of segments of p.nsegment samples
    // (no segment may be waiting).
    void prepare(const plan& p, int K);

    // Hands over a full segment of each of K channels (as prepared), y[k]
    // and ave[k]: segment_spectra on the second thread. Waits only while
    // the segment before is still being transformed. Nothing may read acc,
    // or change tb, until finish().
    void submit(const plan& p, const tables& tb, int K, const cpair* const* y, const double* ave, std::int32_t index,
                double t, accumulators& acc, spectrum_listener* l);

    // Waits until every segment handed over is in the accumulators.
    void finish();

    // The reading to help with while idle (kept for every later run; the
    // thread is started now if it is not yet).
    void lend(ahead_work& reading);

    // There may be chunks to convert.
    void poke() override;

private:
    void work();

    // K segments, one after another: sized once for the largest run, and
    // not filled (each submit writes what the transform reads).
    std::unique_ptr<cpair[]> y_;
    std::size_t y_size_ = 0;
    std::vector<cpair*> rows_;
    std::vector<double> ave_;
    int K_ = 0;
    plan p_;
    const tables* tb_ = nullptr;
    std::int32_t index_ = 0;
    double t_ = 0.0;
    accumulators* acc_ = nullptr;
    spectrum_listener* l_ = nullptr;

    std::mutex mu_;
    std::condition_variable cv_;
    bool busy_ = false;       // a segment waits in y_ or is being transformed
    bool stopping_ = false;
    bool running_ = false;
    ahead_work* reading_ = nullptr;
    bool poked_ = false;
    std::thread worker_;
};

}  // namespace spectrel
