// Spectral analysis: conditioning of a segment (meanremove, hanning), the
// bit-reversal and radix-2 transform with the accumulation of power (bitrev,
// ctfourier), and the scaling of the power sums into the one-sided PSD with
// its file and summary (psd, rmsprint).
//
// Every value is formed in double precision and rounded once when it is
// stored into a single-precision element; the casts below say where.
#include "console.h"
#include "outfile.h"
#include "psdline.h"
#include "state.h"

#include <cmath>
#include <cstdio>

namespace spectrel {

namespace {
// Peak frequency of the summary: 0 unless some line exceeds 0.
double peak_freq = 0.0;
}  // namespace

void meanremove(std::int32_t& nseg)
{
    std::printf("\n mean removal");
    // For a later segment ave is the mean of its retained first half, so
    // such a segment generally keeps a small mean.
    for (i = 0; i < nseg; ++i) y[i].re = static_cast<float>(static_cast<double>(y[i].re) - ave);
}

void hanning(std::int32_t& nseg)
{
    // sin^2(pi t/n) is the periodic Hann window; its mean square is 3/8, so
    // the factor sqrt(8/3) keeps the power of broadband data.
    ae = 1.632993161855452;
    std::printf("\n Hanning window ");
    for (std::int32_t t = 0; t < nseg; ++t) {
        const double theta = (t * pi) / nseg;
        const double s = std::sin(theta);
        const double w = s * s;
        y[t].re = static_cast<float>((w * ae) * static_cast<double>(y[t].re));
    }
}

void bitrev()
{
    const std::int32_t nn = nsegment;
    std::printf("\n nm1= %ld  md2=%ld  ns=%ld ", static_cast<long>(nstages), static_cast<long>(nn / 2),
                static_cast<long>(ns));

    // Position t receives the sample whose index is t with its nstages low
    // bits reversed, as nstages rounds of even/odd splitting would leave it;
    // one pass through a copy gives the same order. The values move
    // unchanged and the imaginary parts become zero. Entries of ww from
    // nsegment on are never written, so they stay zero.
    for (i = 0; i < nn; ++i) ww[i] = cpair{y[i].re, 0.0f};
    std::int32_t r = 0;
    for (k = 0; k < nn; ++k) {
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

void ctfourier()
{
    const std::int32_t nn = nsegment;
    const std::int32_t p = nstages;
    std::printf("\n m= %ld  nstages= %ld \n\n", static_cast<long>(nn), static_cast<long>(p));

    // First stage: span 2, no twiddle factor.
    for (j = 0; j < nn; j += 2) {
        const double are = y[j].re, aim = y[j].im;
        const double bre = y[j + 1].re, bim = y[j + 1].im;
        y[j] = cpair{static_cast<float>(are + bre), static_cast<float>(aim + bim)};
        y[j + 1] = cpair{static_cast<float>(are - bre), static_cast<float>(aim - bim)};
    }

    std::int32_t L = 4;
    for (i = 2; i <= p; ++i) {
        std::printf("\n i=%ld / %ld ", static_cast<long>(i), static_cast<long>(p));
        const std::int32_t h = L / 2;
        // Twiddle factors e^(-j 2 pi q / L), evaluated afresh in every stage.
        for (std::int32_t q = 0; q < h; ++q) {
            const double theta = (q * tp) / L;
            ww[q] = cpair{static_cast<float>(std::cos(theta)), -static_cast<float>(std::sin(theta))};
        }
        for (std::int32_t B = 0; B < nn; B += L) {
            for (std::int32_t q = 0; q < h; ++q) {
                const double are = y[B + q].re, aim = y[B + q].im;
                const double bre = y[B + q + h].re, bim = y[B + q + h].im;
                const double wre = ww[q].re, wim = ww[q].im;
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

    std::printf("\n m=%d ", static_cast<int>(nn));
    const double nf = static_cast<float>(nn);
    for (k = 0; k < nn; ++k) {
        y[k].re = static_cast<float>(static_cast<double>(y[k].re) / nf);
        y[k].im = static_cast<float>(static_cast<double>(y[k].im) / nf);
        const double re = y[k].re;
        const double im = y[k].im;
        mag[k] += re * re + im * im;
    }
}

void psd()
{
    m = nsegment;
    std::FILE* out = pFile[2];

    // The DC line is not doubled: it has no negative-frequency twin.
    mag[0] = mag[0] * (1.0 / df);
    mag[0] = mag[0] * (1.0 / nave);
    freq = 0.0;
    char line[psdline_cap];
    std::fwrite(line, 1, psdline(line, freq, mag[0]), out);

    rms = 0.0;
    peak_freq = 0.0;
    for (i = 1; i < m / 2; ++i) {
        freq = i * df;
        // One-sided: the power of line -i joins line i. The Nyquist line
        // (i = m/2) is not written.
        mag[i] = mag[i] * (1.0 / df);
        mag[i] = mag[i] * (1.0 / nave);
        mag[i] = mag[i] * 4;
        mag[i] = mag[i] * 0.5;
        rms = mag[i] + rms;
        std::fwrite(line, 1, psdline(line, freq, mag[i]), out);
        if (mag[i] > peak) {
            peak = mag[i];
            peak_freq = freq;
        }
    }

    if (!outfile::commit()) {
        outerr = true;
        std::printf("\n Error: could not write the output file %s \n", filename[2]);
    }

    std::printf("\n\n\n m= %ld", static_cast<long>(m));
    std::printf("\n df = %10.3e ", df);
    std::printf("\n nave = %ld ", static_cast<long>(nave));
    std::printf("\n\n The peak is: %9.5g Hz  %8.4g G^2/Hz \n", peak_freq, peak);
    rmsprint(rms, df);
}

void rmsprint(double& sum, double& step)
{
    sum = std::sqrt(sum * step);
    std::printf("\n overall rms = %10.3e ", sum);
}

}  // namespace spectrel
