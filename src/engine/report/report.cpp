// The report of a finished PSD.
#include "engine/report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace spectrel {

namespace {

// A deviation against its own bound, as the verdict's worst is chosen:
// above 1 past it.
double to_bound(double dev, const tolerance& tol)
{
    return dev >= 0.0 ? dev / tol.up_db : -dev / tol.down_db;
}

// The runs of judged lines outside the tolerance, each with its worst
// deviation (the one with the largest ratio to its own bound, as the
// verdict's) and its count of lines, the worst first; an edge line the
// verdict did not judge is in none.
std::vector<failing_range> failing_ranges(const std::vector<double>& level, const double* lines, std::int32_t nlines,
                                          double df, const tolerance& tol, const verdict& v)
{
    std::vector<failing_range> out;
    std::vector<bool> listed(static_cast<std::size_t>(nlines > 0 ? nlines : 0), false);
    if (!v.edges_judged)
        for (const edge_line& e : v.edges) listed[static_cast<std::size_t>(e.line)] = true;
    const double up = std::pow(10.0, tol.up_db / 10.0);
    const double down = std::pow(10.0, -tol.down_db / 10.0);
    bool open = false;
    double worst_ratio = 0.0;
    for (std::int32_t k = 1; k < nlines; ++k) {
        const double ref = level[static_cast<std::size_t>(k)];
        const double x = lines[k];
        const bool outside =
            !listed[static_cast<std::size_t>(k)] && !std::isnan(ref) && (x > ref * up || x < ref * down);
        if (!outside) {
            open = false;
            continue;
        }
        const double f = k * df;
        const double dev = x > 0.0 ? deviation_db(x, ref) : -std::numeric_limits<double>::infinity();
        const double ratio = to_bound(dev, tol);
        if (!open) {
            out.push_back({f, f, dev, 1});
            worst_ratio = ratio;
            open = true;
        } else {
            out.back().high = f;
            ++out.back().lines;
            if (ratio > worst_ratio) {
                worst_ratio = ratio;
                out.back().worst_db = dev;
            }
        }
    }
    // The worst first, by the verdict's measure, so that the first range
    // holds the verdict's worst line; ranges alike stay low to high.
    std::stable_sort(out.begin(), out.end(), [&](const failing_range& a, const failing_range& b) {
        return to_bound(a.worst_db, tol) > to_bound(b.worst_db, tol);
    });
    return out;
}

// Each band's rms, whether a line falls in it, and what its rms does not
// cover.
void report_bands(psd_report& r, const psd_summary& sum, const std::vector<band_limits>& bands)
{
    r.bands = bands;
    const double last_line = (sum.nlines - 1) * sum.df;
    for (const band_limits& b : bands) {
        r.band_rms.push_back(band_rms(sum.lines, sum.nlines, sum.df, b.low, b.high));
        // band_rms's lines: k >= 1, from low to high.
        bool any = false;
        for (std::int32_t k = 1; k < sum.nlines && !any; ++k) {
            const double f = k * sum.df;
            if (f > b.high) break;
            any = f >= b.low;
        }
        r.band_has_line.push_back(any);
        char t[160];
        t[0] = '\0';
        if (!any && b.low > last_line)
            std::snprintf(t, sizeof t, "no line of the PSD in the band: its lines end at %.6g Hz", last_line);
        else if (!any)
            std::snprintf(t, sizeof t, "no line of the PSD in the band: its lines are %.6g Hz apart", sum.df);
        else if (b.high > last_line)
            std::snprintf(t, sizeof t, "the PSD's lines end at %.6g Hz, below the band's %.6g Hz", last_line, b.high);
        r.band_note.emplace_back(t);
    }
}

}  // namespace

psd_report make_report(const psd_summary& sum, const report_request& rq)
{
    psd_report r;
    r.nlines = sum.nlines;
    r.nyquist_written = rq.nyquist_written;
    r.line = confidence_for(welch_dof(sum.nave, rq.window, rq.overlap), rq.confidence);
    r.edge = confidence_for(welch_dof_dc(sum.nave, rq.window, rq.overlap), rq.confidence);

    r.peak_low = sum.df;
    r.peak_high = (sum.nlines - 1) * sum.df;
    std::int32_t first = 1;
    std::int32_t last = sum.nlines - 1;
    if (!rq.profile.empty()) {
        r.judged = true;
        r.profile = rq.profile;
        // The lobe's unit is the bin, fs/n: df itself in the standard
        // convention, df (n - 1)/n in the classic one.
        edge_rule rule;
        rule.window = rq.window;
        rule.bin = sum.fs > 0.0 && sum.m > 0 ? sum.fs / sum.m : sum.m > 1 ? sum.df * (sum.m - 1) / sum.m : sum.df;
        rule.judge = rq.judge_edges;
        r.v = judge(rq.profile, sum.lines, sum.nlines, sum.df, rq.tol, rule);
        r.profile_level.resize(static_cast<std::size_t>(sum.nlines));
        for (std::int32_t k = 0; k < sum.nlines; ++k)
            r.profile_level[static_cast<std::size_t>(k)] =
                k == 0 ? std::numeric_limits<double>::quiet_NaN() : profile_level(rq.profile, k * sum.df);
        r.failing = failing_ranges(r.profile_level, sum.lines, sum.nlines, sum.df, rq.tol, r.v);
        if (r.v.last_line < r.v.high) {
            char b[160];
            std::snprintf(b, sizeof b, "the PSD's lines end at %.6g Hz, below the profile's %.6g Hz", r.v.last_line,
                          r.v.high);
            r.notes.push_back(b);
        }
        // Peaks within the profile's band.
        while (first <= last && first * sum.df < rq.profile.front().f) ++first;
        while (last >= first && last * sum.df > rq.profile.back().f) --last;
        r.peak_low = rq.profile.front().f;
        r.peak_high = rq.profile.back().f;
    }
    report_bands(r, sum, rq.bands);
    r.octave = rq.octave;
    if (rq.octave != 0) r.octaves = octave_bands(sum.lines, sum.nlines, sum.df, rq.octave);
    if (rq.peaks > 0) {
        r.peak_threshold_db = peak_threshold_db(r.line.nu);
        r.peaks = find_peaks(sum.lines, first, last, sum.df, r.peak_threshold_db, rq.peaks);
    }
    r.trend = rq.trend;
    if (rq.trend.tested && !rq.trend.pass) {
        char b[240];
        std::snprintf(b, sizeof b,
                      "the record is not stationary (reverse arrangements %.0f outside %.6g to %.6g over %d "
                      "intervals, at %.6g %%): the degrees of freedom and bounds assume it is",
                      rq.trend.statistic, rq.trend.low, rq.trend.high, rq.trend.intervals, 100.0 * rq.trend.alpha);
        r.notes.push_back(b);
    }
    if (sum.held)
        for (std::int32_t k = 1; k < sum.nlines; ++k)
            if (sum.held[k] > r.held_peak) {
                r.held_peak = sum.held[k];
                r.held_peak_freq = k * sum.df;
            }
    return r;
}

}  // namespace spectrel
