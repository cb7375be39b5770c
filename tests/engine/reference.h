// The conditioning and transform evaluated afresh, in the plainest form:
// the window's sine for every sample, the twiddle factors of every stage
// computed again for every segment into a scratch array, the bit-reversal by
// rounds of even/odd splitting through a copy. The program's stages must
// give the same bits.
#pragma once

#include "engine/plan.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

using spectrel::cpair;

// Weights the real parts in place by a scaled sine squared. The first sample becomes zero and the
// imaginary parts are left alone.
inline void hanning(std::int32_t n, cpair* y)
{
    // The square of this factor is 8/3, which offsets the 3/8 mean of the squared window, so the
    // average power survives the weighting.
    const double ae = 1.632993161855452;
    for (std::int32_t t = 0; t < n; ++t) {
        const double theta = (t * spectrel::pi) / n;
        const double s = std::sin(theta);
        const double w = s * s;
        y[t].re = static_cast<float>((w * ae) * static_cast<double>(y[t].re));
    }
}

// Reorders the real parts for ctfourier, which needs bit-reversed input to deliver its lines in
// natural order. Each round also zeroes the imaginary parts.
inline void bitrev(std::int32_t nstages, cpair* y)
{
    const std::int32_t nn = std::int32_t{1} << nstages;
    // Every round reads from this snapshot, because writing in place would overwrite values still
    // to be moved.
    std::vector<float> copy(static_cast<std::size_t>(nn));
    std::int32_t d = nn / 2;
    for (std::int32_t s = 1; s <= nstages; ++s) {
        for (std::int32_t i = 0; i < nn; ++i) copy[static_cast<std::size_t>(i)] = y[i].re;
        for (std::int32_t B = 0; B < nn; B += 2 * d) {
            for (std::int32_t m = 0; m < d; ++m) {
                // Even positions of a block go to its first half, odd ones to its second. With nn
                // = 8 the rounds give 0 2 4 6 1 3 5 7, then 0 4 2 6 1 5 3 7; the last, with d = 1,
                // moves nothing.
                y[B + m] = cpair{copy[static_cast<std::size_t>(B + 2 * m)], 0.0f};
                y[B + d + m] = cpair{copy[static_cast<std::size_t>(B + 2 * m + 1)], 0.0f};
            }
        }
        d /= 2;
    }
}

// Transforms y in place and adds each line's power to mag. Both need room for 1 << nstages
// entries, and nstages must be at least 1 since the first pass reads y[1].
inline void ctfourier(std::int32_t nstages, cpair* y, double* mag)
{
    const std::int32_t nn = std::int32_t{1} << nstages;
    std::vector<cpair> ww(static_cast<std::size_t>(nn));
    // The first stage's only twiddle factor is 1, so it needs no multiplication.
    for (std::int32_t j = 0; j < nn; j += 2) {
        const double are = y[j].re, aim = y[j].im;
        const double bre = y[j + 1].re, bim = y[j + 1].im;
        y[j] = cpair{static_cast<float>(are + bre), static_cast<float>(aim + bim)};
        y[j + 1] = cpair{static_cast<float>(are - bre), static_cast<float>(aim - bim)};
    }
    std::int32_t L = 4;
    for (std::int32_t s = 2; s <= nstages; ++s) {
        const std::int32_t h = L / 2;
        for (std::int32_t q = 0; q < h; ++q) {
            const double theta = (q * spectrel::tp) / L;
            ww[static_cast<std::size_t>(q)] =
                cpair{static_cast<float>(std::cos(theta)), -static_cast<float>(std::sin(theta))};
        }
        for (std::int32_t B = 0; B < nn; B += L) {
            for (std::int32_t q = 0; q < h; ++q) {
                const double are = y[B + q].re, aim = y[B + q].im;
                const double bre = y[B + q + h].re, bim = y[B + q + h].im;
                const double wre = ww[static_cast<std::size_t>(q)].re, wim = ww[static_cast<std::size_t>(q)].im;
                // The product is formed in double but rounded to float before the sums below;
                // dropping that rounding could change the resulting bits.
                const auto tre = static_cast<float>(wre * bre - wim * bim);
                const auto tim = static_cast<float>(wre * bim + wim * bre);
                y[B + q] = cpair{static_cast<float>(are + static_cast<double>(tre)),
                                 static_cast<float>(aim + static_cast<double>(tim))};
                y[B + q + h] = cpair{static_cast<float>(are - static_cast<double>(tre)),
                                     static_cast<float>(aim - static_cast<double>(tim))};
            }
        }
        L *= 2;
    }
    const double nf = static_cast<float>(nn);
    for (std::int32_t k = 0; k < nn; ++k) {
        y[k].re = static_cast<float>(static_cast<double>(y[k].re) / nf);
        y[k].im = static_cast<float>(static_cast<double>(y[k].im) / nf);
        const double re = y[k].re;
        const double im = y[k].im;
        // Power is taken from the scaled floats and added, so the caller must clear mag before the
        // first segment.
        mag[k] += re * re + im * im;
    }
}

}  // namespace reference
