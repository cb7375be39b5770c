// The conditioning and transform of segments on a second thread: while it
// transforms one segment, the reader goes on with the text of the next.
// Segments are transformed one at a time in the order they are handed
// over, so each spectrum's power sums are added in the same order, and come
// out with the same bits, as when the segment loop transforms each segment
// itself.
//
// The hand-over copies the segment into one fixed buffer (nothing is
// allocated per segment).
//
// While no segment waits, the thread converts chunks of the record for the
// segment pass (pairs_ahead), when it is lent one: the two threads share
// the reading, and the transform goes first.
#pragma once

#include "engine/plan.h"
#include "engine/source/ahead.h"
#include "engine/spectral.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace spectrel {

class transformer final : public idle_helper {
public:
    transformer() = default;
    virtual ~transformer();
    transformer(const transformer&) = delete;
    transformer& operator=(const transformer&) = delete;

    // Hands over a full segment, y[0 .. p.nsegment-1], whose mean as read
    // is ave: transform(p, tb, ave, ...) adds its power into sp on the
    // second thread. Waits only while the segment before is still being
    // transformed. Nothing may read sp, or change tb, until finish().
    void submit(const plan& p, const tables& tb, double ave, const cpair* y, spectrum& sp);

    // Waits until every segment handed over is in its spectrum.
    void finish();

    // The reading to help with while idle (kept for every later run; the
    // thread is started now if it is not yet).
    void lend(pairs_ahead& reading);

    // There may be chunks to convert.
    void poke() override;

private:
    void work();

    cpair y_[maxseg];
    plan p_;
    const tables* tb_ = nullptr;
    double ave_ = 0.0;
    spectrum* sp_ = nullptr;

    std::mutex mu_;
    std::condition_variable cv_;
    bool busy_ = false;       // a segment waits in y_ or is being transformed
    bool stopping_ = false;
    bool running_ = false;
    pairs_ahead* reading_ = nullptr;
    bool poked_ = false;
    std::thread worker_;
};

}  // namespace spectrel
