// The segment reader: read2 fills the first segment and derives the time
// step and the frequency step from it, read3 builds each later segment from
// the samples it keeps of the one before (half of it, unless the plan's
// overlap says otherwise) and nstep new samples, and holddat keeps the raw
// samples the next read3 keeps. Each read leaves the statistics of the
// values it summarises: the whole first segment, and for every later segment
// its first nstep values (with half overlap, its retained first half).
#pragma once

#include "engine/failure.h"
#include "engine/plan.h"
#include "engine/source/record.h"

#include <cstdint>

namespace spectrel {

// One segment with its statistics, and the half carried into the next.
struct segment {
    cpair y[maxseg];        // real parts 0 .. nsegment-1: the samples; imaginary parts zero
    float hold[maxseg];     // raw last nkeep samples of the last segment read
    std::int32_t ns = 0;    // samples the last read took from the record
    double ave = 0.0;       // mean of the values summarised
    double grms = 0.0;      // their rms, mean included
    double std_dev = 0.0;   // their standard deviation about the mean
    double kurt = 0.0;      // their kurtosis (fourth powers of the values as read)
    std::int64_t nread = 0;   // samples taken from the record so far
};

// The time base, set once by read2 from the first segment.
struct timing {
    double time1 = 0.0;   // time of the first sample
    double time = 0.0;    // time of the nsegment-th sample
    double dt = 0.0;      // time step
    double sr = 0.0;      // sample rate
    double dur = 0.0;     // time - time1
    double df = 0.0;      // frequency step, 1/dur
};

// What a read gives: the segment full (end false, no failure), the data
// ended before it was full (end), or a failure (no_advance in read2 as
// first_segment_flat, amplitude_not_finite, too_long, read_error, bad_line
// from the source, and ns_error in read3).
struct read_result {
    bool end = false;            // the data ended before the segment was full
    bool fscanf_error = false;   // read2: no value at the start of the data
    failure fail;
};

// Reads the first segment of p.nsegment samples from src into seg.y (whose
// imaginary parts must be zero) and sets tm and the statistics. Without
// `summarise` the statistics are not made (seg.ave, grms, std_dev and kurt
// are NaN): the samples, counts, times and failures are the same.
read_result read2(pair_source& src, const plan& p, segment& seg, timing& tm, bool summarise = true);

// Reads the next segment: the p.nkeep samples kept from seg.hold, then
// p.nstep new samples; the statistics are those of its first p.nstep values
// (not made without `summarise`, as in read2).
read_result read3(pair_source& src, const plan& p, segment& seg, bool summarise = true);

// Keeps the raw second half of the segment in seg.hold.
void holddat(const plan& p, segment& seg);

}  // namespace spectrel
