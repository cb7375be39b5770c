// The command line's summary for people: aligned text, a line per figure.
#include "cli/report.h"

#include "engine/report/confidence.h"

#include <cmath>
#include <cstdio>

namespace spectrel::cli {

namespace {

// "+/-3 dB", or "+3/-6 dB" for unequal bounds.
std::string tolerance_text(const options& o)
{
    char b[96];
    // The minus sign is part of the format, so tol_down is taken as a magnitude: 1.5 and 3 print
    // as +1.5/-3 dB.
    if (o.tol_up == o.tol_down)
        std::snprintf(b, sizeof b, "+/-%.6g dB", o.tol_up);
    else
        std::snprintf(b, sizeof b, "+%.6g/-%.6g dB", o.tol_up, o.tol_down);
    return b;
}

// What the integral is, for the summary.
const char* integral_text(int integrals)
{
    // Anything but 1 is taken as the second integral, so call it only when integrate is not 0.
    return integrals == 1 ? "velocity: the PSD of the first time integral, each line / (2 pi f)^2, DC 0"
                          : "displacement: the PSD of the second time integral, each line / (2 pi f)^4, DC 0";
}

// Gives a number six significant digits, for use where a text may stand in its place: 1234567
// becomes 1.23457e+06.
std::string figure(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

// The ranges of lines outside the tolerance, at most a few of them: the JSON
// and the csv file hold them all.
void print_failing(const std::vector<failing_range>& failing, std::FILE* to)
{
    // Eleven ranges print as eight lines and then "and 3 more ranges".
    constexpr std::size_t shown = 8;
    for (std::size_t k = 0; k < failing.size() && k < shown; ++k)
        std::fprintf(to, "  outside   %.6g to %.6g Hz, worst %+.3g dB\n", failing[k].low, failing[k].high,
                     failing[k].worst_db);
    // The test comes before the subtraction because sizes are unsigned: with fewer ranges than
    // shown the difference would wrap to a huge number.
    if (failing.size() > shown)
        std::fprintf(to, "  outside   and %zu more ranges\n", failing.size() - shown);
}

// The peaks found, the most prominent first.
void print_peaks(const psd_report& rep, const options& o, std::FILE* to)
{
    // Finding no peak is a result too, so the threshold and the range searched are still printed.
    if (rep.peaks.empty()) {
        std::fprintf(to, "  peaks     none stands %.3g dB over the lines around it from %.6g to %.6g Hz\n",
                     rep.peak_threshold_db, rep.peak_low, rep.peak_high);
        return;
    }
    std::fprintf(to, "  peaks     %zu standing %.3g dB or more over the lines around them, %.6g to %.6g Hz\n",
                 rep.peaks.size(), rep.peak_threshold_db, rep.peak_low, rep.peak_high);
    for (const peak& p : rep.peaks)
        std::fprintf(to, "    %.6g Hz, %.6g %s, prominence %.3g dB\n", p.frequency, p.psd, psd_unit_of(o).c_str(),
                     p.prominence_db);
}

// The summary's lines of what the options asked beyond the PSD's figures:
// the verdict, the bands, the octave bands.
void print_checks(const channel& c, const options& o, std::FILE* to)
{
    const std::string unit = unit_of(o);
    // u points into unit, so unit has to stay alive and unchanged until the function ends.
    const char* u = unit.c_str();
    const psd_report& rep = c.rep;
    if (rep.judged) {
        const verdict& v = rep.v;
        std::fprintf(to, "  profile   %s, %.6g to %.6g Hz: %s\n", o.profile.c_str(), v.low, v.high,
                     v.pass ? "PASS" : "FAIL");
        // With no line checked there is no worst line to show, so only the band is printed.
        if (v.lines > 0)
            std::fprintf(to, "  lines     %ld checked, %ld outside %s; worst %+.3g dB at %.6g Hz\n",
                         static_cast<long>(v.lines), static_cast<long>(v.outside), tolerance_text(o).c_str(),
                         v.worst_db, v.worst_frequency);
        else
            std::fprintf(to, "  lines     none from %.6g to %.6g Hz\n", v.low, v.high);
        // Within or outside is decided here from the rms error alone, apart from the PASS or FAIL
        // above. The limit itself counts as within: an error of -10 % against a tolerance of 10
        // prints "within".
        std::fprintf(to, "  band rms  %.6g %s against the profile's %.6g %s: %+.3g %% (%s +/-%.6g %%)\n", v.rms, u,
                     v.profile_rms, u, v.rms_error_pct,
                     std::fabs(v.rms_error_pct) <= o.rms_tol ? "within" : "outside", o.rms_tol);
        print_failing(rep.failing, to);
    }
    for (const std::string& note : rep.notes) std::fprintf(to, "  note      %s\n", note.c_str());
    // The report's band vectors are read at the option's index k, so they must have the same order
    // and length as o.bands.
    for (std::size_t k = 0; k < o.bands.size(); ++k) {
        // This test comes first, so that a band without a line never shows a figure, whatever the
        // integral.
        if (!rep.band_has_line[k])
            std::fprintf(to, "  band      %.6g to %.6g Hz: no rms\n", o.bands[k].low, o.bands[k].high);
        else if (o.integrate == 2)
            std::fprintf(to, "  band      %.6g to %.6g Hz: rms %.6g %s, p-p %.6g %s\n", o.bands[k].low, o.bands[k].high,
                         rep.band_rms[k], u, 6.0 * rep.band_rms[k], u);
        else
            std::fprintf(to, "  band      %.6g to %.6g Hz: rms %.6g %s\n", o.bands[k].low, o.bands[k].high,
                         rep.band_rms[k], u);
        if (!rep.band_note[k].empty()) std::fprintf(to, "  note      %s\n", rep.band_note[k].c_str());
    }
    if (o.peaks > 0) print_peaks(rep, o, to);
    if (o.octave != 0) {
        if (rep.octaves.empty()) {
            std::fprintf(to, "  octaves   no 1/%d-octave band fits the PSD's lines\n", o.octave);
        } else {
            // The last two fields name the octave file. Without one both are empty strings, and
            // the line ends after "base 10)".
            std::fprintf(to, "  octaves   1/%d octave (IEC 61260-1, base 10)%s%s\n", o.octave,
                         c.octave_output.empty() ? "" : ", in ", c.octave_output.c_str());
            // The widths, three of 11 and two of 12, match those of the rows below; change them
            // together.
            std::fprintf(to, "    %11s %11s %11s %12s %12s\n", "center Hz", "low Hz", "high Hz", ("rms " + unit).c_str(),
                         ("psd " + psd_unit_of(o)).c_str());
            for (const octave_band& b : rep.octaves)
                std::fprintf(to, "    %11.6g %11.6g %11.6g %12.6g %12.6g\n", b.center, b.low, b.high, b.rms, b.psd);
        }
    }
}

// The stationarity test's line.
void print_stationarity(const stationarity& t, std::FILE* to)
{
    // Returns before the result line, because the statistic and the bounds hold nothing to print
    // when the test was not run.
    if (!t.tested) {
        std::fprintf(to, "  stationary not tested: %d intervals, the test takes %d\n", t.intervals, min_intervals);
        return;
    }
    // alpha is a fraction and is shown in per cent: 0.05 prints as 5 %. A failed test prints NO in
    // capitals, so that it stands out.
    std::fprintf(to, "  stationary %s: reverse arrangements %.0f, %s %.6g to %.6g (%d intervals of %ld %s, %.6g %%)\n",
                 t.pass ? "yes" : "NO", t.statistic, t.pass ? "within" : "outside", t.low, t.high, t.intervals,
                 static_cast<long>(t.group), t.group == 1 ? "segment" : "segments", 100.0 * t.alpha);
}

}  // namespace

// Prints the record's figures and a row of advice per segment length. It reads r.rec.fig alone and
// no channel, so it needs no PSD. The casts to long match the %ld fields whatever the width of the
// types.
void print_table(const input_report& r, std::FILE* to)
{
    const record_figures& f = r.rec.fig;
    std::fprintf(to, "%s\n", r.input.c_str());
    std::fprintf(to, "  record    %ld samples, %.9g to %.9g s, dt %.6g s, sr %.3f samples/s\n",
                 static_cast<long>(f.N), f.t_first, f.t_last, f.h, f.r);
    std::fprintf(to, "  %6s  %10s  %8s  %8s  %10s  %9s\n", "n", "df (Hz)", "segments", "dof", "duration", "std error");
    for (int q = 0; q < f.nrows; ++q) {
        const advice_row& w = f.rows[q];
        std::fprintf(to, "  %6ld  %10.3f  %8ld  %8ld  %10.4f  %9.4f\n", static_cast<long>(w.L), w.df,
                     static_cast<long>(w.S), static_cast<long>(w.D), w.duration, w.E);
    }
}

// Prints what the channels share first (record, segments, dof, notes, slice, integral), then a
// block for each channel that succeeded, then the cross pairs. The shared figures are taken from
// one channel, so r.ch must not be empty.
void print_summary(const input_report& r, const options& o, std::FILE* to)
{
    const std::string unit = unit_of(o);
    const channel* first = &r.ch[0];
    // Stops at the first channel without an error, since a failed one may have no figures. If all
    // failed, the first of them is used.
    for (const channel& c : r.ch)
        if (c.error.empty()) {
            first = &c;
            break;
        }
    std::fprintf(to, "%s\n", r.input.c_str());
    std::fprintf(to, "  record    %lld samples, %.9g to %.9g s, dt %.6g s (%.6g samples/s)\n",
                 static_cast<long long>(r.rec.samples), r.rec.t_first, r.rec.t_last, sample_interval(r),
                 sample_rate(r));
    std::fprintf(to, "  segments  %ld samples, df %.6g Hz, %ld averages, %s, %s window\n",
                 static_cast<long>(r.p.nsegment), first->sum.df, static_cast<long>(first->sum.nave),
                 r.p.mean == mean_removal::remove ? "mean removed" : "mean kept",
                 r.p.window == window_kind::hann ? "Hann" : "rectangular");
    const double nu = dof_of(r, *first);
    // The bounds are factors and not levels: a line of PSD 2 with factors 0.8 and 1.25 lies
    // between 1.6 and 2.5. One pair is printed here for all lines; the csv file gives them line by
    // line.
    const confidence cf = confidence_for(nu, o.confidence);
    std::fprintf(to, "  dof       %.4g; %.4g %% bounds of each line: %.4g to %.4g times its PSD\n", nu,
                 100.0 * o.confidence, cf.lower, cf.upper);
    if (r.dof_short) std::fprintf(to, "  note      %s\n", dof_note(r, o).c_str());
    if (r.ended_at_text)
        std::fprintf(to, "  note      the data end at line %lld, which is not data: %lld %s left unread\n",
                     static_cast<long long>(r.end_line), static_cast<long long>(r.lines_unread),
                     r.lines_unread == 1 ? "line" : "lines");
    // Goes by the count and not by an option, so an even record prints nothing.
    if (r.uneven > 0)
        std::fprintf(to, "  note      %lld time %s not even (the first at line %lld), analysed as if they were\n",
                     static_cast<long long>(r.uneven), r.uneven == 1 ? "step is" : "steps are",
                     static_cast<long long>(r.first_uneven_line));
    // The strings made by figure are temporaries; they live until the whole fprintf statement
    // ends, so c_str() may be used in it but not kept.
    if (o.have_start || o.have_end)
        std::fprintf(to, "  slice     %s to %s of the record's time (%lld samples before it passed over)\n",
                     o.have_start ? (figure(o.start) + " s").c_str() : "its start",
                     o.have_end ? (figure(o.end) + " s").c_str() : "its end",
                     static_cast<long long>(r.samples_before));
    // Printed whenever gaps were to be split, even if only one stretch came out, so the samples
    // left out are accounted for.
    if (o.split_gaps)
        std::fprintf(to, "  stretches %lld even %s between gaps, each cut into segments of its own; %lld %s at their "
                         "ends left out\n",
                     static_cast<long long>(r.stretches), r.stretches == 1 ? "stretch" : "stretches",
                     static_cast<long long>(r.samples_dropped), r.samples_dropped == 1 ? "sample" : "samples");
    if (r.lines_skipped > 0)
        std::fprintf(to, "  note      %lld %s not data, skipped (the first at line %lld)\n",
                     static_cast<long long>(r.lines_skipped), r.lines_skipped == 1 ? "line is" : "lines are",
                     static_cast<long long>(r.first_skipped_line));
    if (r.p.conv == convention::standard)
        std::fprintf(to, "  standard  fs %.9g samples/s, df fs/n, lines 0 to n/2, overlap %.6g %% (%ld samples)\n",
                     first->sum.fs, 100.0 * overlap_of(r.p), static_cast<long>(r.p.nkeep));
    // The PSD goes with the square of the amplitude, so a gain of 2 multiplies it by 4.
    if (o.gain != 1.0) std::fprintf(to, "  gain      amplitudes x %.9g (the PSD x %.9g)\n", o.gain, o.gain * o.gain);
    if (o.integrate != 0) {
        std::fprintf(to, "  integral  %s\n", integral_text(o.integrate));
        std::fprintf(to, "            f = k fs/n, each bin's own frequency\n");
        // Turns the source's short name into words. A name other than profile, band or fmin gets
        // the default's text, so a new source needs a case of its own here.
        const std::string from = integral_band_source(o);
        const char* why = from == "profile" ? "the profile's band"
                          : from == "band"  ? "the first --band"
                          : from == "fmin"  ? "from --fmin to the top"
                                            : "the default: from line 4, above DC's leakage; --fmin moves it";
        // band_high is 0 when no line fell in the band; then only the reason for the band is
        // printed, without edges.
        if (first->sum.band_high > 0.0)
            std::fprintf(to, "  band      %.6g to %.6g Hz: the integral's peak, rms and p-p (%s)\n",
                         first->sum.band_low, first->sum.band_high, why);
        else
            std::fprintf(to, "  band      no line of the PSD in the integral's band (%s)\n", why);
    }
    // Channels with an error are passed over before their name is printed, as they have no figures
    // for the lines below.
    for (const channel& c : r.ch) {
        if (!c.error.empty()) continue;
        if (r.several)
            std::fprintf(to, "  %s   %s (%d)\n", r.channels_of_frames ? "channel" : "column ", c.label.c_str(),
                         c.column);
        // A PSD of zeros has no peak, and printing its frequency would suggest one.
        if (c.sum.peak > 0.0)
            std::fprintf(to, "  peak      %.6g Hz, %.6g %s\n", c.sum.peak_freq, c.sum.peak, psd_unit_of(o).c_str());
        else
            std::fprintf(to, "  peak      none (no line above 0)\n");
        // An integral's band without a line has no figures.
        const bool none = c.sum.banded && c.sum.band_high == 0.0;
        if (none)
            std::fprintf(to, "  rms       none (no line in the band)\n");
        else
            std::fprintf(to, "  rms       %.6g %s\n", c.sum.rms, unit.c_str());
        // Depends on none as well, so that p-p is not printed as 0 under an rms that says "none".
        if (o.integrate == 2 && !none)
            std::fprintf(to, "  p-p       %.6g %s (6 x rms: three sigma either way)\n", 6.0 * c.sum.rms, unit.c_str());
        // Set beside the band's rms, it shows how much the lines outside the band would add.
        if (c.sum.banded)
            std::fprintf(to, "  all lines rms %.6g %s over every line from df up, the band's edges ignored\n",
                         c.sum.rms_all, unit.c_str());
        if (o.max_hold) {
            if (c.rep.held_peak > 0.0)
                std::fprintf(to, "  max hold  peak %.6g Hz, %.6g %s (the largest single segment's line)\n",
                             c.rep.held_peak_freq, c.rep.held_peak, psd_unit_of(o).c_str());
            else
                std::fprintf(to, "  max hold  none (no line above 0)\n");
        }
        print_stationarity(c.rep.trend, to);
        // An output of "-" stands for standard output and is spelled out for people.
        std::fprintf(to, "  output    %s\n", c.output == "-" ? "standard output" : c.output.c_str());
        if (!c.spectrogram.empty()) std::fprintf(to, "  spectrogram %s\n", c.spectrogram.c_str());
        print_checks(c, o, to);
    }
    // The pairs come after all the channels, as each joins two of them. x.a and x.b are positions
    // in r.ch.
    for (const cross_result& x : r.cross) {
        const std::string& a = r.ch[static_cast<std::size_t>(x.a)].label;
        const std::string& b = r.ch[static_cast<std::size_t>(x.b)].label;
        // A pair that failed prints its error in place of the file and the figures.
        if (!x.done) {
            std::fprintf(to, "  cross     %s to %s: %s\n", a.c_str(), b.c_str(), x.error.c_str());
            continue;
        }
        std::fprintf(to, "  cross     %s to %s, in %s\n", a.c_str(), b.c_str(), x.output.c_str());
        std::fprintf(to, "            mean coherence %.4g over %.6g to %.6g Hz; |H1| peak %.6g at %.6g Hz\n",
                     x.mean_coherence, x.band_low, x.band_high, x.h1_peak, x.h1_peak_freq);
    }
}

}  // namespace spectrel::cli
