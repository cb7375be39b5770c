// psd: the accumulated power scaled into the one-sided PSD, its lines
// (frequency, PSD) in the file's format, the peak, and the overall rms
// (rmsprint's figure); psd_standard: the same in the standard convention of
// Welch's estimate. Each is a scaling (psd_scaled, psd_standard_scaled),
// after which psd_finite tells whether the PSD is a result, and the lines
// handed out (psd_lines).
#pragma once

#include "engine/psdline.h"
#include "engine/spectral.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace spectrel {

// The summary of a PSD.
struct psd_summary {
    std::int32_t m = 0;        // samples per segment
    double df = 0.0;           // frequency step, Hz
    std::int32_t nave = 0;     // segments averaged
    double peak = 0.0;         // largest line from 1 to m/2-1; 0 when none exceeds 0
    double peak_freq = 0.0;    // its frequency; 0 when no line exceeds 0
    double rms = 0.0;          // overall rms, sqrt(df x sum of lines 1 .. m/2-1)
    std::int32_t nlines = 0;   // lines written: m/2, or m/2 + 1 in the standard convention
    double fs = 0.0;           // the sample rate the standard convention scaled by (0: classic)
    const double* lines = nullptr;   // the PSD, line k at frequency k * df (the spectrum's sums, scaled)
    // With a time integral, peak and rms cover a band only: the frequencies
    // of its first and last line (both 0 when no line falls in it), and the
    // rms over every line, which the lowest lines may dominate.
    bool banded = false;
    double band_low = 0.0;
    double band_high = 0.0;
    double rms_all = 0.0;
    // With max hold: each line's largest single-segment PSD, scaled and
    // weighted as the lines are (nullptr without).
    const double* held = nullptr;
};

// The overall rms from the sum of the PSD lines and the frequency step.
inline double rmsprint(double sum, double step)
{
    return std::sqrt(sum * step);
}

// The one-sided PSD in unit^2/Hz from the power sums of nave segments,
// sums[0 .. m/2-1] (m = nsegment, nave >= 1), into out (which may be sums
// itself): line k at frequency k * df, and its summary (whose lines are
// out). A function of its arguments alone; nothing is handed out yet
// (psd_lines does that).
inline psd_summary psd_scaled(const double* sums, std::int32_t nave, std::int32_t nsegment, double df, double* out)
{
    psd_summary sum;
    sum.m = nsegment;
    sum.df = df;
    sum.nave = nave;
    const std::int32_t m = nsegment;

    // The DC line is not doubled: it has no negative-frequency twin. Each
    // reciprocal is formed first and each product stored before the next.
    double v = sums[0] * (1.0 / df);
    out[0] = v * (1.0 / nave);

    double rms = 0.0;
    for (std::int32_t i = 1; i < m / 2; ++i) {
        const double freq = i * df;
        // One-sided: the power of line -i joins line i. The Nyquist line
        // (i = m/2) is not written.
        v = sums[i] * (1.0 / df);
        v = v * (1.0 / nave);
        v = v * 4;
        v = v * 0.5;
        out[i] = v;
        rms = v + rms;
        // Strictly greater: among equal lines the lowest frequency wins,
        // and a line must exceed 0 to count.
        if (v > sum.peak) {
            sum.peak = v;
            sum.peak_freq = freq;
        }
    }
    sum.rms = rmsprint(rms, df);
    sum.nlines = m / 2;
    sum.lines = out;
    return sum;
}

// psd_scaled of one channel's sums, in place.
inline psd_summary psd_scaled(spectrum& sp, std::int32_t nsegment, double df)
{
    return psd_scaled(sp.mag, sp.nave, nsegment, df, sp.mag);
}

// The standard convention (the one-sided Welch estimate with density
// scaling): frequency step fs/n, lines 0 to n/2 with the Nyquist line
// written; every line but DC and Nyquist doubled (their negative-frequency
// twins are themselves); the power divided by fs times the window's sum of
// squares sumw2 (n for the rectangular window). The sums hold |X/n|^2, so
// n^2 comes back in. The peak and the overall rms take lines 1 to n/2. From
// sums into out, as psd_scaled.
inline psd_summary psd_standard_scaled(const double* sums, std::int32_t nave, std::int32_t nsegment, double fs,
                                       double sumw2, double* out)
{
    psd_summary sum;
    sum.m = nsegment;
    sum.nave = nave;
    sum.fs = fs;
    const double n = nsegment;
    const double df = fs / n;
    sum.df = df;
    const std::int32_t half = nsegment / 2;
    const double scale = (n * n) / (fs * sumw2 * nave);
    double total = 0.0;
    for (std::int32_t i = 0; i <= half; ++i) {
        const double freq = i * df;
        double v = sums[i] * scale;
        if (i != 0 && i != half) v = v * 2;
        out[i] = v;
        if (i == 0) continue;
        total = v + total;
        if (v > sum.peak) {
            sum.peak = v;
            sum.peak_freq = freq;
        }
    }
    sum.rms = rmsprint(total, df);
    sum.nlines = half + 1;
    sum.lines = out;
    return sum;
}

// psd_standard_scaled of one channel's sums, in place.
inline psd_summary psd_standard_scaled(spectrum& sp, std::int32_t nsegment, double fs, double sumw2)
{
    return psd_standard_scaled(sp.mag, sp.nave, nsegment, fs, sumw2, sp.mag);
}

// Whether a scaled PSD is a result: every line written, and the overall
// rms, a finite number. Amplitudes too large for the single-precision
// transform (or a power sum too large for its scaling) leave an infinity
// or a NaN in them.
inline bool psd_finite(const psd_summary& sum)
{
    if (!std::isfinite(sum.rms)) return false;
    for (std::int32_t k = 0; k < sum.nlines; ++k)
        if (!std::isfinite(sum.lines[k])) return false;
    return true;
}

// The frequency of line k of a scaled PSD: from 0 upwards in steps of
// sum.df. (The classic DC line is at frequency 0 as such; the standard
// convention's at 0 * df.)
inline double line_frequency(const psd_summary& sum, std::int32_t k)
{
    return k == 0 && sum.fs == 0.0 ? 0.0 : k * sum.df;
}

// Hands each line of a scaled PSD, formatted as "%10.4e %10.4e \n", to
// sink(const char* text, std::size_t len), from line 0 upwards.
template <class Sink>
void psd_lines(const psd_summary& sum, Sink&& sink)
{
    char line[psdline_cap];
    for (std::int32_t k = 0; k < sum.nlines; ++k)
        sink(static_cast<const char*>(line), psdline(line, line_frequency(sum, k), sum.lines[k]));
}

// A line's frequency field, formatted: its text (at most 12 characters) and,
// in the last byte, its length.
struct frequency_field {
    char text[16];
};

// The frequency fields of a scaled PSD's lines, into fields[0 ..
// sum.nlines-1]: the same for every PSD with its frequency step, convention
// and lines (same_frequencies), so the channels of a run format them once.
inline void frequency_fields(const psd_summary& sum, frequency_field* fields)
{
    for (std::int32_t k = 0; k < sum.nlines; ++k) {
        char* end = detail::put_e10(fields[k].text, line_frequency(sum, k));
        fields[k].text[15] = static_cast<char>(end - fields[k].text);
    }
}

// Whether two scaled PSDs have their lines at the same frequencies.
inline bool same_frequencies(const psd_summary& a, const psd_summary& b)
{
    return a.nlines == b.nlines && a.df == b.df && (a.fs == 0.0) == (b.fs == 0.0);
}

// Lines from to to-1 of a scaled PSD, as psd_lines hands them out, one
// after another into out (room for psdline_cap bytes a line); with fields
// (frequency_fields of a PSD with the same frequencies), the frequency
// fields copied from there. Returns the bytes written.
inline std::size_t psd_text(const psd_summary& sum, std::int32_t from, std::int32_t to,
                            const frequency_field* fields, char* out)
{
    char* p = out;
    for (std::int32_t k = from; k < to; ++k) {
        if (fields) {
            // Each line has room for psdline_cap bytes: the field's 16
            // bytes fit, and what follows its length is written over.
            std::memcpy(p, fields[k].text, sizeof fields[k].text);
            p += static_cast<unsigned char>(fields[k].text[15]);
            *p++ = ' ';
            p = detail::put_e10(p, sum.lines[k]);
            *p++ = ' ';
            *p++ = '\n';
        } else {
            p += psdline(p, line_frequency(sum, k), sum.lines[k]);
        }
    }
    return static_cast<std::size_t>(p - out);
}

// psd_scaled, then every line handed to sink as psd_lines does.
template <class Sink>
psd_summary psd(spectrum& sp, std::int32_t nsegment, double df, Sink&& sink)
{
    const psd_summary sum = psd_scaled(sp, nsegment, df);
    psd_lines(sum, sink);
    return sum;
}

// psd_standard_scaled, then every line handed to sink.
template <class Sink>
psd_summary psd_standard(spectrum& sp, std::int32_t nsegment, double fs, double sumw2, Sink&& sink)
{
    const psd_summary sum = psd_standard_scaled(sp, nsegment, fs, sumw2);
    psd_lines(sum, sink);
    return sum;
}

}  // namespace spectrel
