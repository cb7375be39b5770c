// The part of a record between two times.
#include "engine/source/slice.h"

namespace spectrel {

// Everything a slice counts starts again here, so one object can serve several records. first_t_
// and last_t_ keep old values, which is harmless because outside() returns before using them while
// seen_ is 0.
void sliced_pairs::start(pair_source& inner, const record_checks& checks)
{
    inner_ = &inner;
    has_start_ = checks.has_start;
    start_ = checks.start;
    has_end_ = checks.has_end;
    end_ = checks.end;
    at_end_ = false;
    before_ = 0;
    seen_ = 0;
}

template <class Read>
int sliced_pairs::take(double& t, Read read)
{
    if (at_end_) return 0;
    for (;;) {
        // Reading into a copy leaves the caller's t unchanged when the data end or the pair is
        // passed over.
        double tv = t;
        const int got = read(tv);
        if (got == 0) return 0;
        if (seen_++ == 0) first_t_ = tv;
        last_t_ = tv;
        // A time that is not a number is neither before nor after: the
        // checks above refuse it.
        if (has_start_ && tv < start_) {
            ++before_;
            continue;
        }
        // A time equal to end is kept. at_end_ stays set, so inner is not read again.
        if (has_end_ && tv > end_) {
            at_end_ = true;
            return 0;
        }
        t = tv;
        return got;
    }
}

spectrel::failure sliced_pairs::outside() const
{
    if (seen_ == 0) return {};
    // With start at 5 and times 1, 2 and 3, before_ and seen_ are both 3.
    if (has_start_ && before_ == seen_)
        return fail_told(-1, "the record ends at %.9g s: the slice from --start %.9g s is past its end", last_t_,
                         start_);
    if (has_end_ && at_end_ && before_ == 0 && seen_ == 1)
        return fail_told(-1, "the record starts at %.9g s: the slice up to --end %.9g s ends before it", first_t_,
                         end_);
    return {};
}

int sliced_pairs::read(double& t, float& a)
{
    return take(t, [&](double& tv) { return inner_->read(tv, a); });
}

int sliced_pairs::read_time(double& t)
{
    return take(t, [&](double& tv) { return inner_->read_time(tv); });
}

}  // namespace spectrel
