// Conditioning, bit-reversal and the radix-2 transform.
//
// Every value is formed in double precision and rounded once when it is
// stored into a single-precision element; the casts below say where. The
// loops over the butterflies of a stage and over the lines are plain
// element-wise arithmetic, which the compiler may run several lanes at a
// time: each lane gives the same IEEE result as scalar code (no fused
// multiply-add, no reassociation).
#include "engine/spectral.h"

#include "engine/lanes.h"

#include <cmath>

namespace spectrel {

void clear(spectrum& sp)
{
    for (auto& v : sp.mag) v = 0.0;
    sp.nave = 0;
}

void make_tables(std::int32_t n, tables& tb)
{
    if (tb.n == n) return;
    // sin^2(pi t/n) is the periodic Hann window; its mean square is 3/8, so
    // the factor sqrt(8/3) keeps the power of broadband data. The product
    // w * ae is what multiplies each sample.
    const auto window = [&tb](std::int32_t t, double s) {
        const double w = s * s;
        tb.win[t] = w * ae;
    };
    if (n < 4) {
        for (std::int32_t t = 0; t < n; ++t) window(t, std::sin((t * pi) / n));
        tb.n = n;
        return;
    }
    // Twiddle factors e^(-j 2 pi q / L) of every stage, each from the
    // standard sine and cosine, none replaced by an exact constant. The
    // largest stage's are computed; a stage of span L = n/k takes every
    // k-th of them: its angle (q tp)/L is, bit for bit, ((q k) tp)/n, as
    // scaling by a power of two commutes with rounding.
    //
    // The window's angle at an even t = 2q, (2q pi)/n, is twiddle q's
    // angle (q tp)/n bit for bit: tp is 2 pi exactly, and both products
    // round the same real number 2q pi. So the window takes that sine, and
    // only the odd points need a sine of their own.
    static_assert(tp == 2 * pi, "tp is twice pi");
    cpair* top = tb.tw + (n / 2 - 2);
    for (std::int32_t q = 0; q < n / 2; ++q) {
        const double theta = (q * tp) / n;
        const double s = std::sin(theta);
        top[q] = cpair{static_cast<float>(std::cos(theta)), -static_cast<float>(s)};
        window(2 * q, s);
    }
    for (std::int32_t t = 1; t < n; t += 2) window(t, std::sin((t * pi) / n));
    for (std::int32_t L = 4; L < n; L *= 2) {
        const std::int32_t h = L / 2;
        const std::int32_t k = n / L;
        cpair* w = tb.tw + (h - 2);
        for (std::int32_t q = 0; q < h; ++q) w[q] = top[q * k];
    }
    tb.n = n;
}

double sum_of_squares(window_kind w, std::int32_t n, const tables& tb)
{
    if (w == window_kind::rect) return n;
    double s = 0.0;
    for (std::int32_t t = 0; t < n; ++t) s += tb.win[t] * tb.win[t];
    return s;
}

SPECTREL_LANES void meanremove(std::int32_t n, double ave, cpair* y)
{
    // For a later segment ave is the mean of its retained first half, so
    // such a segment generally keeps a small mean.
    for (std::int32_t i = 0; i < n; ++i) y[i].re = static_cast<float>(wide(y[i].re) - ave);
}

SPECTREL_LANES void hanning(std::int32_t n, const double* win, cpair* y)
{
    for (std::int32_t t = 0; t < n; ++t) y[t].re = static_cast<float>(win[t] * wide(y[t].re));
}

namespace {

// The plain reversal, for short segments.
void bitrev_plain(std::int32_t nstages, cpair* y)
{
    const std::int32_t nn = std::int32_t{1} << nstages;
    std::int32_t r = 0;
    for (std::int32_t k = 0; k < nn; ++k) {
        if (k < r) {
            const float v = y[k].re;
            y[k].re = y[r].re;
            y[r].re = v;
        }
        y[k].im = 0.0f;
        // Next reversed index: add one at the top bit, carrying downwards.
        std::int32_t bit = nn >> 1;
        while (bit > 0 && (r & bit)) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
    }
}

std::int32_t reversed_bits(std::int32_t x, int bits)
{
    std::int32_t r = 0;
    for (int q = 0; q < bits; ++q) r |= ((x >> q) & 1) << (bits - 1 - q);
    return r;
}

}  // namespace

void bitrev(std::int32_t nstages, cpair* y)
{
    // Position t receives the sample whose index is t with its nstages low
    // bits reversed, as nstages rounds of even/odd splitting would leave
    // it. The reversal pairs positions up, so swapping each pair once puts
    // every value in place. The values move unchanged and the imaginary
    // parts become zero.
    //
    // An index is taken as (high 3 bits, middle bits, low 3 bits); its
    // reversal is (reversed low, reversed middle, reversed high). So the 64
    // positions of one middle value swap with the 64 of its reversed middle
    // value, 8 runs of 8 neighbours each on both sides: whole cache lines,
    // where pair by pair every other access would be a line of its own.
    constexpr int b = 3;
    constexpr std::int32_t B = std::int32_t{1} << b;
    if (nstages < 2 * b + 1) {
        bitrev_plain(nstages, y);
        return;
    }
    constexpr std::int32_t r3[B] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int mb = nstages - 2 * b;
    const int hs = nstages - b;
    const std::int32_t nm = std::int32_t{1} << mb;
    for (std::int32_t mid = 0; mid < nm; ++mid) {
        const std::int32_t rmid = reversed_bits(mid, mb);
        if (rmid < mid) continue;   // done with its partner
        for (std::int32_t hi = 0; hi < B; ++hi) {
            for (std::int32_t lo = 0; lo < B; ++lo) {
                const std::int32_t i = (hi << hs) | (mid << b) | lo;
                const std::int32_t r = (r3[lo] << hs) | (rmid << b) | r3[hi];
                if (mid != rmid || i < r) {
                    const float v = y[i].re;
                    y[i].re = y[r].re;
                    y[r].re = v;
                }
                y[i].im = 0.0f;
                y[r].im = 0.0f;
            }
        }
    }
}

namespace {

// The butterflies of one group: h pairs (a, b) h apart, with the twiddle
// factors w of the stage.
SPECTREL_LANES void butterflies(cpair* __restrict a, cpair* __restrict b, const cpair* __restrict w, std::int32_t h)
{
    for (std::int32_t q = 0; q < h; ++q) {
        const double are = wide(a[q].re), aim = wide(a[q].im);
        const double bre = wide(b[q].re), bim = wide(b[q].im);
        const double wre = wide(w[q].re), wim = wide(w[q].im);
        const auto tre = static_cast<float>(wre * bre - wim * bim);
        const auto tim = static_cast<float>(wre * bim + wim * bre);
        a[q] = cpair{static_cast<float>(are + wide(tre)), static_cast<float>(aim + wide(tim))};
        b[q] = cpair{static_cast<float>(are - wide(tre)), static_cast<float>(aim - wide(tim))};
    }
}

}  // namespace

SPECTREL_LANES void ctfourier(std::int32_t nstages, cpair* y, const cpair* tw)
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
        const cpair* w = tw + (h - 2);
        for (std::int32_t B = 0; B < nn; B += L) butterflies(y + B, y + B + h, w, h);
        L = L * 2;
    }

    // Normalise by 1/n. n is a power of two, so dividing a widened single
    // by it is exact in double, and so is multiplying by 1/n: the same
    // value, without a division per element.
    const double inv = 1.0 / wide(static_cast<float>(nn));
    for (std::int32_t k = 0; k < nn; ++k) {
        const auto re = static_cast<float>(wide(y[k].re) * inv);
        const auto im = static_cast<float>(wide(y[k].im) * inv);
        y[k] = cpair{re, im};
    }
}

SPECTREL_LANES void add_power(std::int32_t nlines, const cpair* X, double* mag)
{
    for (std::int32_t k = 0; k < nlines; ++k) mag[k] += wide(X[k].re) * wide(X[k].re) + wide(X[k].im) * wide(X[k].im);
}

void ctfourier(std::int32_t nstages, cpair* y, const cpair* tw, double* mag)
{
    ctfourier(nstages, y, tw);
    add_power(std::int32_t{1} << nstages, y, mag);
}

void transform(const plan& p, const tables& tb, double ave, cpair* y)
{
    if (p.mean == mean_removal::remove) {
        if (p.conv == convention::standard) {
            // Each segment's own mean, of the samples as read.
            double s = 0.0;
            for (std::int32_t i = 0; i < p.nsegment; ++i) s += wide(y[i].re);
            ave = s / p.nsegment;
        }
        meanremove(p.nsegment, ave, y);
    }
    if (p.window == window_kind::hann) hanning(p.nsegment, tb.win, y);
    bitrev(p.nstages, y);
    ctfourier(p.nstages, y, tb.tw);
}

void transform(const plan& p, const tables& tb, double ave, cpair* y, spectrum& sp)
{
    transform(p, tb, ave, y);
    add_power(spectrum_lines(p), y, sp.mag);
    ++sp.nave;
}

}  // namespace spectrel
