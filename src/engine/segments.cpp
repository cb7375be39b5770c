// The segment reader and its statistics.
#include "engine/segments.h"

#include <cmath>
#include <limits>

namespace spectrel {

namespace {

// The reads fill a segment's real parts as a run of floats two apart.
static_assert(sizeof(cpair) == 2 * sizeof(float), "cpair is two floats");

// The three sums of a reader call, in double precision over the values as
// read (single precision widened), and the statistics they give.
struct sums {
    double s1 = 0.0, s2 = 0.0, s4 = 0.0;

    void add(float value)
    {
        const double x = wide(value);
        const double x2 = x * x;
        s1 += x;
        s2 += x2;
        s4 += x2 * x2;
    }

    void statistics(std::int32_t count, segment& seg) const
    {
        const double nn = count;
        seg.ave = s1 / nn;
        seg.grms = std::sqrt(s2 / nn);
        seg.std_dev = std::sqrt(seg.grms * seg.grms - seg.ave * seg.ave);
        // Fourth powers of the values as read; only the standard deviation
        // in the denominator is taken about the mean, so an offset raises
        // the kurtosis sharply.
        const double sd2 = seg.std_dev * seg.std_dev;
        seg.kurt = s4 / (sd2 * sd2 * nn);
    }
};

// A segment's statistics when they are not made: NaN, so that a reader of
// them cannot take them for figures. (Their sums are a chain of additions
// from sample to sample, about four cycles a sample on the reading thread.)
void unsummarised(segment& seg)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    seg.ave = seg.grms = seg.std_dev = seg.kurt = none;
}

// The result for a value that is not finite, or for a source that failed.
read_result bad_amplitude(std::int64_t sample, const pair_source& src)
{
    read_result r;
    r.fail = fail_at(fault::amplitude_not_finite, sample, src.line());
    return r;
}

bool failed(const pair_source& src, std::int64_t sample, read_result& r)
{
    if (src.failure() == fault::none) return false;
    r.fail = fail_known(src.failure(), src.why(), sample, src.line());
    return true;
}

}  // namespace

read_result read2(pair_source& src, const plan& p, segment& seg, timing& tm, bool summarise)
{
    const std::int32_t nsegment = p.nsegment;
    read_result res;
    tm = timing{};
    for (std::int32_t i = 0; i < nsegment; ++i) seg.y[i] = cpair{0.0f, 0.0f};

    // The first slot counts as a sample even when the read converts nothing.
    if (src.read(tm.time1, seg.y[0].re) == 0) {
        res.fscanf_error = true;
        if (failed(src, seg.nread + 1, res)) return res;
    }
    if (!std::isfinite(seg.y[0].re)) return bad_amplitude(seg.nread + 1, src);

    double t = 0.0;
    const std::int32_t got = src.read_span(&seg.y[1].re, 2, nsegment - 1, t);
    const std::int32_t i = 1 + got;
    if (got > 0 && !std::isfinite(seg.y[i - 1].re)) return bad_amplitude(seg.nread + i, src);
    if (i == nsegment) tm.time = t;
    seg.ns = i;
    if (failed(src, seg.nread + i + 1, res)) return res;
    seg.nread += i;
    if (seg.ns < nsegment) {
        res.end = true;
        return res;
    }
    if (tm.time == tm.time1) {
        res.fail = fail_with(fault::first_segment_flat);
        return res;
    }

    const std::int32_t N = seg.ns;
    tm.dt = (tm.time - tm.time1) / (N - 1);
    tm.sr = 1.0 / tm.dt;
    tm.dur = tm.time - tm.time1;
    // The frequency step is the reciprocal of the span from the first to the
    // last time stamp of the segment, 1/((N-1) dt), not 1/(N dt): the
    // segment's own span is what its n samples cover from end to end.
    tm.df = 1.0 / tm.dur;
    if (!summarise) {
        unsummarised(seg);
        return res;
    }
    sums s;
    for (std::int32_t q = 0; q < N; ++q) s.add(seg.y[q].re);
    s.statistics(N, seg);
    return res;
}

read_result read3(pair_source& src, const plan& p, segment& seg, bool summarise)
{
    const std::int32_t nsegment = p.nsegment;
    const std::int32_t nkeep = p.nkeep;
    read_result res;
    // The kept samples, then zeros, in one pass over the segment (whole
    // pairs stored).
    for (std::int32_t i = 0; i < nkeep; ++i) seg.y[i] = cpair{seg.hold[i], 0.0f};
    for (std::int32_t i = nkeep; i < nsegment; ++i) seg.y[i] = cpair{0.0f, 0.0f};

    double t = 0.0;   // the later time stamps are read and dropped
    const std::int32_t i = src.read_span(&seg.y[nkeep].re, 2, nsegment - nkeep, t);
    if (i > 0 && !std::isfinite(seg.y[nkeep + i - 1].re)) return bad_amplitude(seg.nread + i, src);
    seg.ns = i;
    if (failed(src, seg.nread + i + 1, res)) return res;
    seg.nread += i;
    if (seg.ns < p.nstep) {
        res.end = true;
        return res;
    }
    if (seg.ns <= 1) {
        // nsegment 2: a half segment of one sample has no statistics.
        res.fail = fail_with(fault::ns_error, seg.ns);
        return res;
    }

    // The statistics of a later segment are those of its first nstep
    // values: with half overlap its retained first half, whose mean is what
    // mean removal takes off the whole segment. Segment k's first nstep
    // values are the record's samples from (k - 1) nstep on, so the later
    // segments summarise each sample once.
    if (!summarise) {
        unsummarised(seg);
        return res;
    }
    sums s;
    for (std::int32_t q = 0; q < seg.ns; ++q) s.add(seg.y[q].re);
    s.statistics(seg.ns, seg);
    return res;
}

void holddat(const plan& p, segment& seg)
{
    for (std::int32_t i = 0; i < p.nkeep; ++i) seg.hold[i] = seg.y[p.nstep + i].re;
}

}  // namespace spectrel
