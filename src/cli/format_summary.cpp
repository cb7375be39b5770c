// The command line's summary for people: aligned text, a line per figure,
// printed from an input's report.
#include "cli/report.h"

#include "cli/json.h"
#include "cli/text.h"

#include <cmath>

namespace spectrel::cli {

namespace {

// "+/-3 dB", or "+3/-6 dB" for unequal bounds.
std::string tolerance_text(const tolerance& t)
{
    std::string s;
    // The bounds are compared exactly. The signs come from the format, so both bounds are expected
    // as positive sizes: 6 for down_db prints as -6.
    if (t.up_db == t.down_db)
        appendf(s, "+/-%.6g dB", t.up_db);
    else
        appendf(s, "+%.6g/-%.6g dB", t.up_db, t.down_db);
    return s;
}

// What the integral is, for the summary.
const char* integral_text(int integrals)
{
    // Integrating divides an amplitude by 2 pi f, and a PSD goes with the amplitude squared, hence
    // the even powers: at 1 Hz the divisor is about 39.5 for one integral and 1559 for two. Any
    // value but 1 gets the displacement text, so callers must rule out 0 first, as print_run does.
    return integrals == 1 ? "velocity: the PSD of the first time integral, each line / (2 pi f)^2, DC 0"
                          : "displacement: the PSD of the second time integral, each line / (2 pi f)^4, DC 0";
}

// Gives a number as text with six significant digits, for places that join strings instead of
// filling a format.
std::string figure(double v)
{
    std::string s;
    appendf(s, "%.6g", v);
    return s;
}

// The ranges of lines outside the tolerance, the worst first, at most a
// few of them: the JSON and the csv file hold them all.
void print_failing(const std::vector<failing_range>& failing, std::string& out)
{
    constexpr std::size_t shown = 8;
    // Printing from the front shows the worst ranges only because the list arrives in that order;
    // it is not sorted here. With 11 ranges, 8 are printed and the next line tells of 3 more.
    for (std::size_t k = 0; k < failing.size() && k < shown; ++k)
        appendf(out, "  outside   %.6g to %.6g Hz, worst %+.3g dB (%ld %s)\n", failing[k].low, failing[k].high,
                failing[k].worst_db, static_cast<long>(failing[k].lines), failing[k].lines == 1 ? "line" : "lines");
    if (failing.size() > shown) appendf(out, "  outside   and %zu more ranges\n", failing.size() - shown);
}

// The edge lines: how many, the rule, and the first few with their
// deviations (the JSON and the csv file hold them all).
void print_edges(const input_report& r, const verdict& v, std::string& out)
{
    const bool hann = r.p.window == window_kind::hann;
    const std::size_t n = v.edges.size();
    const int lobe = main_lobe_lines(r.p.window);
    // The noun follows the number: 0 gives "none", 1 gives "1 edge line", 2 gives "2 edge lines".
    // How they were treated is added only when there are some, so "none" stands alone.
    std::string count = n == 0 ? std::string("none") : std::to_string(n) + (n == 1 ? " edge line" : " edge lines");
    if (n > 0) count += v.edges_judged ? ", judged as the others" : ", listed, not judged";
    appendf(out, "  edges     %s (the %s window's main lobe, +/-%d %s, past an end or a step of the profile)\n",
            count.c_str(), hann ? "Hann" : "rectangular", lobe, lobe == 1 ? "line" : "lines");
    constexpr std::size_t shown = 8;
    // The text built for an outside line is a temporary. It lives until the whole call has ended,
    // so its c_str() is valid while appendf reads it, but it could not be kept in a pointer for
    // later.
    for (std::size_t k = 0; k < n && k < shown; ++k)
        appendf(out, "  edge      %.6g Hz, %+.3g dB%s\n", v.edges[k].frequency, v.edges[k].db,
                v.edges[k].outside ? (", outside " + tolerance_text(r.ask.tol)).c_str() : "");
    if (n > shown) appendf(out, "  edge      and %zu more lines\n", n - shown);
}

// The peaks found, the most prominent first.
void print_peaks(const input_report& r, const psd_report& rep, std::string& out)
{
    // The range and the threshold are told in both cases, so that "none" can be read as none by
    // this measure, not as none at all.
    if (rep.peaks.empty()) {
        appendf(out, "  peaks     none stands %.3g dB over the lines around it from %.6g to %.6g Hz\n",
                rep.peak_threshold_db, rep.peak_low, rep.peak_high);
        return;
    }
    appendf(out, "  peaks     %zu standing %.3g dB or more over the lines around them, %.6g to %.6g Hz\n",
            rep.peaks.size(), rep.peak_threshold_db, rep.peak_low, rep.peak_high);
    for (const peak& p : rep.peaks)
        appendf(out, "    %.6g Hz, %.6g %s, prominence %.3g dB\n", p.frequency, p.psd, r.psd_unit.c_str(),
                p.prominence_db);
}

// The verdict against the profile.
void print_verdict(const input_report& r, const channel_report& c, std::string& out)
{
    const char* u = r.unit.c_str();
    const verdict& v = c.rep.v;
    appendf(out, "  profile   %s, %.6g to %.6g Hz: %s\n", r.ask.profile_name.c_str(), v.low, v.high,
            v.pass ? "PASS" : "FAIL");
    // A count of 0 has two causes that are told apart: edge lines exist, so every line in the band
    // was one and was held out of the check, or the band holds no line at all. The worst deviation
    // is printed only when a line was checked.
    if (v.lines > 0)
        appendf(out, "  lines     %ld checked, %ld outside %s; worst %+.3g dB at %.6g Hz\n", static_cast<long>(v.lines),
                static_cast<long>(v.outside), tolerance_text(r.ask.tol).c_str(), v.worst_db, v.worst_frequency);
    else if (!v.edges.empty())
        appendf(out, "  lines     none checked from %.6g to %.6g Hz: each is an edge line\n", v.low, v.high);
    else
        appendf(out, "  lines     none from %.6g to %.6g Hz\n", v.low, v.high);
    print_edges(r, v, out);
    // The rms has a tolerance of its own, in percent, besides the one on the lines. Whether it was
    // met is taken from rms_within and not worked out again here.
    appendf(out, "  band rms  %.6g %s against the profile's %.6g %s: %+.3g %% (%s +/-%.6g %%)\n", v.rms, u,
            v.profile_rms, u, v.rms_error_pct, c.rms_within ? "within" : "outside", r.ask.tol.rms_pct);
    print_failing(c.rep.failing, out);
}

// The bands' rms.
void print_bands(const input_report& r, const channel_report& c, std::string& out)
{
    const char* u = r.unit.c_str();
    const psd_report& rep = c.rep;
    for (std::size_t k = 0; k < rep.bands.size(); ++k) {
        const band_limits& b = rep.bands[k];
        // The band's values are read only after this test. Peak to peak is added for the double
        // integral alone, the same rule as in json_bands.
        if (!rep.band_has_line[k])
            appendf(out, "  band      %.6g to %.6g Hz: no rms\n", b.low, b.high);
        else if (r.ask.integrate == 2)
            appendf(out, "  band      %.6g to %.6g Hz: rms %.6g %s, p-p %.6g %s\n", b.low, b.high, rep.band_rms[k], u,
                    c.band_peak_to_peak[k], u);
        else
            appendf(out, "  band      %.6g to %.6g Hz: rms %.6g %s\n", b.low, b.high, rep.band_rms[k], u);
        // The note follows its band's line directly, as it does not repeat the band's limits.
        if (!rep.band_note[k].empty()) appendf(out, "  note      %s\n", rep.band_note[k].c_str());
    }
}

// The octave bands.
void print_octaves(const input_report& r, const channel_report& c, std::string& out)
{
    const int b = r.ask.octave;
    // No fitting band is told in a line of its own, and the table's heading is then left out.
    if (c.rep.octaves.empty()) {
        appendf(out, "  octaves   no 1/%d-octave band fits the PSD's lines\n", b);
        return;
    }
    appendf(out, "  octaves   1/%d octave (IEC 61260-1, base 10)%s%s\n", b, c.octave_output.empty() ? "" : ", in ",
            c.octave_output.c_str());
    // The widths, 11 three times and 12 twice, are repeated in the row format below; change both
    // together or the columns no longer line up.
    appendf(out, "    %11s %11s %11s %12s %12s\n", "center Hz", "low Hz", "high Hz", ("rms " + r.unit).c_str(),
            ("psd " + r.psd_unit).c_str());
    for (const octave_band& o : c.rep.octaves)
        appendf(out, "    %11.6g %11.6g %11.6g %12.6g %12.6g\n", o.center, o.low, o.high, o.rms, o.psd);
}

// The summary's lines of what was asked beyond the PSD's figures: the
// verdict, the notes, the bands, the peaks, the octave bands.
void print_checks(const input_report& r, const channel_report& c, std::string& out)
{
    // The verdict comes first and its notes right after. print_bands needs no test, since it
    // prints nothing for an empty list, while the peaks and octaves have lines for "none found"
    // and so must be called only when asked for.
    if (c.rep.judged) print_verdict(r, c, out);
    for (const std::string& note : c.rep.notes) appendf(out, "  note      %s\n", note.c_str());
    print_bands(r, c, out);
    if (r.ask.peaks > 0) print_peaks(r, c.rep, out);
    if (r.ask.octave != 0) print_octaves(r, c, out);
}

// The stationarity test's line.
void print_stationarity(const channel_report& c, std::string& out)
{
    const stationarity& t = c.rep.trend;
    // An untested record has no statistic or bounds to show, so the function leaves before reading
    // them and tells how many intervals the test would have needed.
    if (!t.tested) {
        appendf(out, "  stationary not tested: %d intervals, the test takes %d\n", t.intervals, min_intervals);
        return;
    }
    // The same flag sets both the answer and the word before the bounds, so "yes" goes with
    // "within" and "NO" with "outside".
    appendf(out, "  stationary %s: reverse arrangements %.0f, %s %.6g to %.6g (%d intervals of %ld %s, %.6g %%)\n",
            t.pass ? "yes" : "NO", t.statistic, t.pass ? "within" : "outside", t.low, t.high, t.intervals,
            static_cast<long>(t.group), t.group == 1 ? "segment" : "segments", c.trend_alpha_pct);
}

// The notes on how the record was read: where the data ended, the uneven
// steps, the slice, the stretches, the lines skipped.
void print_reading(const input_report& r, std::string& out)
{
    const report_ask& a = r.ask;
    // The casts to long long match the %lld in the formats here, whatever integer type the
    // counters have; a mismatch would be undefined behaviour in a printf-style call.
    if (r.read.ended_at_text)
        appendf(out, "  note      the data end at line %lld, which is not data: %lld %s left unread\n",
                static_cast<long long>(r.read.end_line), static_cast<long long>(r.read.lines_unread),
                r.read.lines_unread == 1 ? "line" : "lines");
    if (r.read.uneven > 0)
        appendf(out, "  note      %lld time %s not even (the first at line %lld), analysed as if they were\n",
                static_cast<long long>(r.read.uneven), r.read.uneven == 1 ? "step is" : "steps are",
                static_cast<long long>(r.read.first_uneven_line));
    // Each end is told by itself: a start of 2 without an end reads "2 s to its end". The joined
    // strings are temporaries that last until the call has returned.
    if (a.have_start || a.have_end)
        appendf(out, "  slice     %s to %s of the record's time (%lld samples before it passed over)\n",
                a.have_start ? (figure(a.start) + " s").c_str() : "its start",
                a.have_end ? (figure(a.end) + " s").c_str() : "its end", static_cast<long long>(r.read.samples_before));
    // This line is tied to the option, not to a count, so a record without gaps still reports its
    // single stretch.
    if (a.split_gaps)
        appendf(out,
                "  stretches %lld even %s between gaps, each cut into segments of its own; %lld %s at their ends "
                "left out\n",
                static_cast<long long>(r.read.stretches), r.read.stretches == 1 ? "stretch" : "stretches",
                static_cast<long long>(r.read.samples_dropped), r.read.samples_dropped == 1 ? "sample" : "samples");
    if (r.read.lines_skipped > 0)
        appendf(out, "  note      %lld %s not data, skipped (the first at line %lld)\n",
                static_cast<long long>(r.read.lines_skipped), r.read.lines_skipped == 1 ? "line is" : "lines are",
                static_cast<long long>(r.read.first_skipped_line));
}

// The run's lines: the record, the segments, the degrees of freedom, how
// the record was read, the convention, the gain and the integral; first is
// the channel whose PSD figures stand for all.
void print_run(const input_report& r, const channel_report& first, std::string& out)
{
    // The figures taken from one channel here are df, the averages, the bounds, fs and the
    // integral's band, and they are printed once for the run. Anything that can differ between
    // channels belongs in print_channel.
    appendf(out, "%s\n", r.input.c_str());
    appendf(out, "  record    %lld samples, %.9g to %.9g s, dt %.6g s (%.6g samples/s)\n",
            static_cast<long long>(r.rec.samples), r.rec.t_first, r.rec.t_last, r.dt, r.sample_rate);
    appendf(out, "  segments  %ld samples, df %.6g Hz, %ld averages, %s, %s window\n",
            static_cast<long>(r.p.nsegment), first.sum.df, static_cast<long>(first.sum.nave),
            r.p.mean == mean_removal::remove ? "mean removed" : "mean kept",
            r.p.window == window_kind::hann ? "Hann" : "rectangular");
    const confidence& cf = first.rep.line;
    // The bounds are factors, not levels: with 0.5 and 2, a line of 4 has bounds of 2 and 8.
    appendf(out, "  dof       %.4g; %.4g %% bounds of each line: %.4g to %.4g times its PSD\n", cf.nu, r.confidence_pct,
            cf.lower, cf.upper);
    if (!r.dof_note.empty()) appendf(out, "  note      %s\n", r.dof_note.c_str());
    print_reading(r, out);
    if (r.p.conv == convention::standard)
        appendf(out, "  standard  fs %.9g samples/s, df fs/n, lines 0 to n/2, overlap %.6g %% (%ld samples)\n",
                first.sum.fs, r.overlap_pct, static_cast<long>(r.p.nkeep));
    // Power goes with the square of amplitude, so a gain of 2 goes with a PSD factor of 4; both
    // are shown to spare the reader the step.
    if (r.ask.gain != 1.0) appendf(out, "  gain      amplitudes x %.9g (the PSD x %.9g)\n", r.ask.gain, r.psd_gain);
    // Everything below concerns the integral, and this return keeps 0 away from integral_text,
    // which would call it a displacement.
    if (r.ask.integrate == 0) return;
    appendf(out, "  integral  %s\n", integral_text(r.ask.integrate));
    appendf(out, "            f = k fs/n, each bin's own frequency\n");
    const std::string& from = r.integral_from;
    // The chain ends in the default's text, so a new word in integral_from would be described as
    // the default until it gets a branch here.
    const char* why = from == "profile" ? "the profile's band"
                      : from == "band"  ? "the first --band"
                      : from == "fmin"  ? "from --fmin to the top"
                                        : "the default: from line 4, above DC's leakage; --fmin moves it";
    // An upper limit of 0 stands for a band that caught no line. The reason is printed either way,
    // since it tells the user which option to change.
    if (first.sum.band_high > 0.0)
        appendf(out, "  band      %.6g to %.6g Hz: the integral's peak, rms and p-p (%s)\n", first.sum.band_low,
                first.sum.band_high, why);
    else
        appendf(out, "  band      no line of the PSD in the integral's band (%s)\n", why);
}

// A channel's shock response spectrum: its highest value, its verdict.
void print_srs(const input_report& r, const channel_report& c, std::string& out)
{
    if (!c.srs.done) return;
    const srs_setup& s = r.srs.setup;
    // The first and last frequencies are printed as the range, which holds only for a non-empty
    // list in rising order.
    appendf(out, "  srs       %s, Q %.6g: highest %.6g %s at %.6g Hz (%zu frequencies, %.6g to %.6g Hz), in %s\n",
            srs_type_name(s.type), s.q, c.srs.highest, r.unit.c_str(), c.srs.highest_frequency, s.fn.size(),
            s.fn.front(), s.fn.back(), c.srs_output.c_str());
    // The line appears only when upsampling took place. The cut keeps three decimals: 9.9999
    // becomes floor(9999.9) / 1000 = 9.999, which the format's four digits show in full.
    if (s.upsample > 1)
        appendf(out,
                "            upsampled %d times to %.6g samples/s (band-limited): %.6g Hz has %.4g samples per cycle, "
                "fewer than %.6g\n",
                // Cut, not rounded, so that 9.9999 is not told as 10, "fewer than 10".
                s.upsample, s.fs * s.upsample, s.fn.back(), std::floor(s.fs / s.fn.back() * 1000.0) / 1000.0,
                srs_points_per_cycle);
    const srs_event_span& e = r.srs.event;
    // The event is shared by the channels, so it is printed under the first one only. The test
    // compares addresses, so c must refer to the element inside r.ch; passing a copy would drop
    // the line without a sign.
    if (r.srs.rq.event.on && e.found && &c == &r.ch.front()) {
        const srs_event_request& q = r.srs.rq.event;
        appendf(out,
                "  srs event %.6g to %.6g s (samples %lld to %lld): above %.6g times the noise rms of the first %.6g s "
                "from %.6g to %.6g s, %.6g s kept before and %s\n",
                e.first_time, e.end_time, static_cast<long long>(e.first), static_cast<long long>(e.end), q.threshold,
                q.noise, e.onset_time, e.last_time, q.before,
                e.to_end ? "the rest to the record's end" : (shortest(q.after) + " s after").c_str());
    }
    const srs_verdict& v = c.srs.v;
    if (!v.judged) return;
    // With no frequency compared, the worst deviation has no meaning, so this case gets its own
    // line and leaves before those figures are used.
    if (v.lines == 0) {
        appendf(out, "  srs verdict FAIL: no natural frequency within the required spectrum's band\n");
        return;
    }
    appendf(out, "  srs verdict %s: %d of %d frequencies outside +%.6g/-%.6g dB; worst %+.3f dB at %.6g Hz\n",
            v.pass ? "PASS" : "FAIL", v.outside, v.lines, r.srs.tol.up_db, r.srs.tol.down_db, v.worst_db,
            v.worst_frequency);
    // All the failing ranges are printed here, without the limit that print_failing sets for the
    // PSD's.
    for (const failing_range& f : v.failing)
        appendf(out, "            outside %.6g to %.6g Hz, worst %+.3f dB\n", f.low, f.high, f.worst_db);
}

// A channel's lines.
void print_channel(const input_report& r, const channel_report& c, std::string& out)
{
    const char* u = r.unit.c_str();
    const char* pu = r.psd_unit.c_str();
    if (r.several) appendf(out, "  %s   %s (%d)\n", r.channels_of_frames ? "channel" : "column ", c.label.c_str(), c.column);
    // The peak's frequency means something only if some line is above 0; an all-zero PSD says so
    // instead of naming one.
    if (c.sum.peak > 0.0)
        appendf(out, "  peak      %.6g Hz, %.6g %s\n", c.sum.peak_freq, c.sum.peak, pu);
    else
        appendf(out, "  peak      none (no line above 0)\n");
    if (c.rms_none)
        appendf(out, "  rms       none (no line in the band)\n");
    else
        appendf(out, "  rms       %.6g %s\n", c.sum.rms, u);
    // An rms of 0.5 goes with a peak to peak of 3. Without an rms there is nothing to multiply, so
    // the line is left out and the one above has already said why.
    if (r.ask.integrate == 2 && !c.rms_none)
        appendf(out, "  p-p       %.6g %s (6 x rms: three sigma either way)\n", c.peak_to_peak, u);
    if (c.sum.banded)
        appendf(out, "  all lines rms %.6g %s over every line from df up, the band's edges ignored\n", c.sum.rms_all, u);
    if (r.ask.max_hold) {
        if (c.rep.held_peak > 0.0)
            appendf(out, "  max hold  peak %.6g Hz, %.6g %s (the largest single segment's line)\n",
                    c.rep.held_peak_freq, c.rep.held_peak, pu);
        else
            appendf(out, "  max hold  none (no line above 0)\n");
    }
    print_stationarity(c, out);
    // A lone "-" is the output name for standard output and is spelled out for the reader.
    appendf(out, "  output    %s\n", c.output == "-" ? "standard output" : c.output.c_str());
    if (!c.spectrogram.empty()) appendf(out, "  spectrogram %s\n", c.spectrogram.c_str());
    print_srs(r, c, out);
    print_checks(r, c, out);
}

// The combination of the channels' shock response spectra.
void print_srs_combined(const input_report& r, std::string& out)
{
    if (r.srs.combined.empty()) return;
    // Starting from the first entry keeps the pointer valid, which the return above for an empty
    // list makes possible.
    const srs_combined* top = &r.srs.combined.front();
    double srss = 0.0;
    double srss_f = top->fn;
    for (const srs_combined& x : r.srs.combined) {
        // The strict comparison keeps the earlier entry on a tie: envelopes of 2, 5, 5 report the
        // second. The srss below is tracked by itself, since its highest value may lie at another
        // frequency.
        if (x.envelope > top->envelope) top = &x;
        if (x.srss > srss) {
            srss = x.srss;
            srss_f = x.fn;
        }
    }
    std::string what;
    if (r.srs.envelope)
        what += "envelope highest " + figure(top->envelope) + " at " + figure(top->fn) + " Hz (" +
                r.ch[static_cast<std::size_t>(top->channel)].label + ")";
    // Either part may stand alone; the separator is added only when the envelope's text is already
    // there.
    if (r.srs.srss) what += (what.empty() ? "" : "; ") + std::string("srss highest ") + figure(srss) + " at " + figure(srss_f) + " Hz";
    appendf(out, "  srs all   %s, in %s\n", what.c_str(), r.srs_combined_output.c_str());
}

// A figure to 4 or 6 digits.
std::string cross_figure(int digits, double v)
{
    std::string s;
    // There are two precisions only: any value of digits other than 4 gives six digits.
    if (digits == 4)
        appendf(s, "%.4g", v);
    else
        appendf(s, "%.6g", v);
    return s;
}

// The pairs of --cross: the mean coherence and |H1|'s peak over the band,
// which lines the band holds and why, the resonance at the peak, notes.
void print_crosses(const input_report& r, std::string& out)
{
    for (const cross_report& x : r.cross) {
        const std::string& a = r.ch[static_cast<std::size_t>(x.a)].label;
        const std::string& b = r.ch[static_cast<std::size_t>(x.b)].label;
        // A failed pair prints its reason on one line and the loop goes on with the next, so one
        // bad pair does not hide the others.
        if (!x.done) {
            appendf(out, "  cross     %s to %s: %s\n", a.c_str(), b.c_str(), text_of(x.error).c_str());
            continue;
        }
        appendf(out, "  cross     %s to %s, in %s\n", a.c_str(), b.c_str(), x.output.c_str());
        // A coherence or peak that could not be computed is held as NaN. It is tested here so that
        // the summary says "undefined" instead of printing the number's own "nan".
        const std::string coherence = std::isnan(x.mean_coherence) ? "undefined" : cross_figure(4, x.mean_coherence);
        const std::string peak = std::isnan(x.h1_peak) ? std::string("undefined")
                                                       : cross_figure(6, x.h1_peak) + " at " +
                                                             cross_figure(6, x.h1_peak_freq) + " Hz";
        appendf(out, "            mean coherence %s over %.6g to %.6g Hz; |H1| peak %s\n", coherence.c_str(),
                x.band_low, x.band_high, peak.c_str());
        appendf(out, "            lines     %lld, %s; %lld above coherence %.3g, chance's 95 %% level\n",
                static_cast<long long>(x.band_lines), cross_band_text(r, x).c_str(),
                static_cast<long long>(x.significant_lines), x.coherence_floor);
        // The frequency, Q, damping and half-power points are printed only when there is no gap in
        // the resonance; otherwise the text of the gap takes their place.
        if (x.resonance == resonance_gap::none)
            appendf(out, "            resonance fn %.6g Hz, Q %.4g, damping ratio %.4g (half-power points %.6g and %.6g Hz)\n",
                    x.fn, x.q_factor, x.damping_ratio, x.half_power_low, x.half_power_high);
        else
            appendf(out, "            resonance undefined: %s\n", cross_resonance_text(x).c_str());
        for (const std::string& note : cross_notes(r, x)) appendf(out, "            note      %s\n", note.c_str());
    }
}

// A channel as the overall verdict names it.
std::string named(const channel_verdict& c)
{
    // An empty label means the input stands for itself, either because it has one channel or
    // because it failed as a whole. Otherwise the name reads like "a.csv column x".
    return c.label.empty() ? c.input : c.input + (c.of_frames ? " channel " : " column ") + c.label;
}

}  // namespace

// True only if every channel was analysed and none failed a check, so an unreadable input fails
// the run even when all others pass. An empty list gives true.
bool overall_verdict::pass() const
{
    for (const channel_verdict& c : ch)
        if (!c.analysed || c.profile_failed || c.srs_failed) return false;
    return true;
}

// Adds one input's outcome to the verdict of the run. It is called once per input and only
// appends, so the channels stay in the order of the calls.
void add_overall(const input_report& r, overall_verdict& v)
{
    // Once set, the flag stays set: a later input without a profile does not clear it.
    v.asked = v.asked || !r.ask.profile.empty() || !r.ask.srs_profile.empty();
    if (r.error) {
        // An input that failed as a whole gets a single entry with no label, and counts as one
        // channel in the totals. The values are given by position, so they depend on the order of
        // the struct's members.
        v.ch.push_back({r.input, std::string(), false, false, false, false});
        return;
    }
    for (const channel_report& c : r.ch) {
        channel_verdict x;
        x.input = r.input;
        if (r.several) x.label = c.label;
        x.of_frames = r.channels_of_frames;
        x.analysed = !c.error && c.done;
        // Both failure flags require an analysed channel with a judged result. A channel without a
        // profile therefore passes, and one with an error is reported as not analysed, not as
        // failed too.
        x.profile_failed = x.analysed && c.rep.judged && !c.rep.v.pass;
        x.srs_failed = x.analysed && c.srs.done && c.srs.v.judged && !c.srs.v.pass;
        v.ch.push_back(x);
    }
}

// Prints one line for the whole run, on the same split as print_overall_json: channels out of
// tolerance first, then those not analysed.
void print_overall(const overall_verdict& v, std::string& out)
{
    if (v.pass()) {
        appendf(out, "overall   PASS: every check of the %zu channels within its tolerance\n", v.ch.size());
        return;
    }
    std::string failed;
    std::string missing;
    std::size_t nfailed = 0;
    for (const channel_verdict& c : v.ch) {
        if (!c.analysed) {
            missing += (missing.empty() ? "" : ", ") + named(c);
        } else if (c.profile_failed || c.srs_failed) {
            ++nfailed;
            failed += (failed.empty() ? "" : ", ") + named(c) + " (" +
                      (c.profile_failed && c.srs_failed ? "profile, srs" : c.profile_failed ? "profile" : "srs") + ")";
        }
    }
    // Since pass() was false, at least one of the two parts follows. One failure among three
    // channels beside an unreadable file gives "1 of 3 channels out of tolerance: a.csv column x
    // (profile); not analysed: b.csv".
    std::string s = "overall   FAIL: ";
    if (nfailed > 0) appendf(s, "%zu of %zu channels out of tolerance: %s", nfailed, v.ch.size(), failed.c_str());
    if (!missing.empty()) s += (nfailed > 0 ? "; not analysed: " : "not analysed: ") + missing;
    out += s + "\n";
}

// Prints the run's common lines, then each channel's, then the combined spectra and the pairs,
// which draw on several channels. r.ch must not be empty.
void print_summary(const input_report& r, std::string& out)
{
    // The first channel without an error supplies the shared figures, as a failed one may not have
    // them. If all failed, channel 0 remains the choice.
    const channel_report* first = &r.ch[0];
    for (const channel_report& c : r.ch)
        if (!c.error) {
            first = &c;
            break;
        }
    print_run(r, *first, out);
    // Channels with an error are passed over here, and the loop takes references because print_srs
    // compares the address with that of the first channel.
    for (const channel_report& c : r.ch)
        if (!c.error) print_channel(r, c, out);
    print_srs_combined(r, out);
    print_crosses(r, out);
}

}  // namespace spectrel::cli
