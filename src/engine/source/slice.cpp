// The part of a record between two times.
#include "engine/source/slice.h"

namespace spectrel {

void sliced_pairs::start(pair_source& inner, const record_checks& checks)
{
    inner_ = &inner;
    has_start_ = checks.has_start;
    start_ = checks.start;
    has_end_ = checks.has_end;
    end_ = checks.end;
    at_end_ = false;
    before_ = 0;
}

template <class Read>
int sliced_pairs::take(double& t, Read read)
{
    if (at_end_) return 0;
    for (;;) {
        double tv = t;
        const int got = read(tv);
        if (got == 0) return 0;
        // A time that is not a number is neither before nor after: the
        // checks above refuse it.
        if (has_start_ && tv < start_) {
            ++before_;
            continue;
        }
        if (has_end_ && tv > end_) {
            at_end_ = true;
            return 0;
        }
        t = tv;
        return got;
    }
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
