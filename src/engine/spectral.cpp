// Conditioning, bit-reversal and the radix-2 transform.
//
// Every value is formed in double precision and rounded once when it is
// stored into a single-precision element; the casts below say where.
#include "spectral.h"

#include <cmath>

namespace spectrel {

void clear(spectrum& sp)
{
    for (auto& v : sp.mag) v = 0.0;
    for (auto& w : sp.ww) w = cpair{0.0f, 0.0f};
    sp.nave = 0;
}

void meanremove(std::int32_t n, double ave, cpair* y)
{
    // For a later segment ave is the mean of its retained first half, so
    // such a segment generally keeps a small mean.
    for (std::int32_t i = 0; i < n; ++i) y[i].re = static_cast<float>(static_cast<double>(y[i].re) - ave);
}

void hanning(std::int32_t n, cpair* y)
{
    // sin^2(pi t/n) is the periodic Hann window; its mean square is 3/8, so
    // the factor sqrt(8/3) keeps the power of broadband data.
    for (std::int32_t t = 0; t < n; ++t) {
        const double theta = (t * pi) / n;
        const double s = std::sin(theta);
        const double w = s * s;
        y[t].re = static_cast<float>((w * ae) * static_cast<double>(y[t].re));
    }
}

void bitrev(std::int32_t nstages, cpair* y, cpair* ww)
{
    const std::int32_t nn = std::int32_t{1} << nstages;
    // Position t receives the sample whose index is t with its nstages low
    // bits reversed, as nstages rounds of even/odd splitting would leave it;
    // one pass through a copy gives the same order. The values move
    // unchanged and the imaginary parts become zero.
    for (std::int32_t i = 0; i < nn; ++i) ww[i] = cpair{y[i].re, 0.0f};
    std::int32_t r = 0;
    for (std::int32_t k = 0; k < nn; ++k) {
        y[k] = cpair{ww[r].re, 0.0f};
        // Next reversed index: add one at the top bit, carrying downwards.
        std::int32_t bit = nn >> 1;
        while (bit > 0 && (r & bit)) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
    }
}

void ctfourier(std::int32_t nstages, cpair* y, cpair* ww, double* mag)
{
    const std::int32_t nn = std::int32_t{1} << nstages;
    const std::int32_t p = nstages;

    // First stage: span 2, no twiddle factor.
    for (std::int32_t j = 0; j < nn; j += 2) {
        const double are = wide(y[j].re), aim = wide(y[j].im);
        const double bre = wide(y[j + 1].re), bim = wide(y[j + 1].im);
        y[j] = cpair{static_cast<float>(are + bre), static_cast<float>(aim + bim)};
        y[j + 1] = cpair{static_cast<float>(are - bre), static_cast<float>(aim - bim)};
    }

    std::int32_t L = 4;
    for (std::int32_t s = 2; s <= p; ++s) {
        const std::int32_t h = L / 2;
        // Twiddle factors e^(-j 2 pi q / L), each from the standard sine
        // and cosine, none replaced by an exact constant.
        for (std::int32_t q = 0; q < h; ++q) {
            const double theta = (q * tp) / L;
            ww[q] = cpair{static_cast<float>(std::cos(theta)), -static_cast<float>(std::sin(theta))};
        }
        for (std::int32_t B = 0; B < nn; B += L) {
            for (std::int32_t q = 0; q < h; ++q) {
                const double are = wide(y[B + q].re), aim = wide(y[B + q].im);
                const double bre = wide(y[B + q + h].re), bim = wide(y[B + q + h].im);
                const double wre = wide(ww[q].re), wim = wide(ww[q].im);
                const auto tre = static_cast<float>(wre * bre - wim * bim);
                const auto tim = static_cast<float>(wre * bim + wim * bre);
                y[B + q] = cpair{static_cast<float>(are + static_cast<double>(tre)),
                                 static_cast<float>(aim + static_cast<double>(tim))};
                y[B + q + h] = cpair{static_cast<float>(are - static_cast<double>(tre)),
                                     static_cast<float>(aim - static_cast<double>(tim))};
            }
        }
        L = L * 2;
    }

    // Normalise by 1/n (exact: n is a power of two) and add the power of
    // every line, the negative frequencies included.
    const double nf = static_cast<double>(static_cast<float>(nn));
    for (std::int32_t k = 0; k < nn; ++k) {
        y[k].re = static_cast<float>(static_cast<double>(y[k].re) / nf);
        y[k].im = static_cast<float>(static_cast<double>(y[k].im) / nf);
        const double re = wide(y[k].re);
        const double im = wide(y[k].im);
        mag[k] += re * re + im * im;
    }
}

void transform(const plan& p, double ave, cpair* y, spectrum& sp)
{
    if (p.imr == 1) meanremove(p.nsegment, ave, y);
    if (p.ihw == 2) hanning(p.nsegment, y);
    bitrev(p.nstages, y, sp.ww);
    ctfourier(p.nstages, y, sp.ww, sp.mag);
    ++sp.nave;
}

}  // namespace spectrel
