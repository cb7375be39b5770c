// What every stage of the analysis shares: the complex pair type, the
// largest segment, the constants, and the segment plan that a front end
// makes from the user's answers.
//
// Arithmetic between stores is done in double precision and each store into
// a single-precision element rounds to single: with no contraction into
// fused multiply-adds, every figure is reproducible to the bit.
#pragma once

#include <cstdint>

namespace spectrel {

// A single-precision value widened to double, where arithmetic goes on.
inline double wide(float x)
{
    return static_cast<double>(x);
}

// A complex value: real part first, imaginary part second.
struct cpair {
    float re;
    float im;
};

constexpr std::int32_t maxseg = 65536;   // largest samples-per-segment value

constexpr double pi = 3.141592653589793;
constexpr double tp = 6.283185307179586;

// Whether each segment's mean is taken off before the window.
enum class mean_removal { remove, keep };

// The window applied to each segment: the Hann window scaled by sqrt(8/3),
// or none (rectangular).
enum class window_kind { hann, rect };

// How the averaged power becomes a PSD. classic: the frequency step
// 1/((n-1) dt) from the first segment's span, lines 0 to n/2-1, each later
// segment's mean taken from its retained half. standard: the one-sided Welch
// estimate, step fs/n, lines 0 to n/2, each segment's own mean, density
// scaling by fs times the window's sum of squares.
enum class convention { classic, standard };

// The segment plan: samples per segment, its half, its base-2 logarithm
// (the transform's stages), the step from one segment to the next and the
// samples they share (half a segment each, unless the standard convention's
// overlap says otherwise), and the conditioning chosen.
struct plan {
    std::int32_t nsegment = 0;
    std::int32_t nhs = 0;
    std::int32_t nstages = 0;
    std::int32_t nstep = 0;   // new samples per later segment
    std::int32_t nkeep = 0;   // samples a later segment keeps from the one before (nsegment - nstep)
    mean_removal mean = mean_removal::keep;
    window_kind window = window_kind::rect;
    convention conv = convention::classic;
};

// log2 of n when n is 2, 4, ..., 65536; 0 for any other value.
inline std::int32_t stages_of(std::int64_t n)
{
    for (std::int32_t p = 1; p <= 16; ++p)
        if ((std::int64_t{1} << p) == n) return p;
    return 0;
}

// The plan for a legal segment size (stages_of(nsegment) > 0).
inline plan make_plan(std::int32_t nsegment, mean_removal mean, window_kind window)
{
    plan p;
    p.nsegment = nsegment;
    p.nhs = nsegment / 2;
    p.nstages = stages_of(nsegment);
    p.nstep = p.nhs;
    p.nkeep = nsegment - p.nhs;
    p.mean = mean;
    p.window = window;
    return p;
}

// The plan with consecutive segments sharing pct percent of their samples
// (0 to 95; rounded down to a whole sample as scipy's noverlap = nperseg *
// pct / 100 is, but leaving at least two new samples per segment).
inline plan with_overlap(plan p, double pct)
{
    auto keep = static_cast<std::int32_t>(p.nsegment * pct / 100.0);
    // A later segment's statistics need two new samples.
    if (keep > p.nsegment - 2) keep = p.nsegment - 2;
    if (keep < 0) keep = 0;
    p.nkeep = keep;
    p.nstep = p.nsegment - keep;
    return p;
}

// The fraction of a segment that consecutive segments share.
inline double overlap_of(const plan& p)
{
    return p.nsegment > 0 ? static_cast<double>(p.nkeep) / p.nsegment : 0.0;
}

}  // namespace spectrel
