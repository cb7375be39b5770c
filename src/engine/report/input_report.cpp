// The report of one input's run.
#include "engine/report/input_report.h"

#include "engine/analysis.h"
#include "engine/report/confidence.h"
#include "engine/report/weighting.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace spectrel {

namespace {

// Why the default segment has fewer degrees of freedom than asked.
std::string dof_note(const input_report& r)
{
    char b[160];
    // Reads r.p and r.rec.samples, so both must be set before the call; the figure given is what
    // the segment length in use reaches, not the one asked for.
    std::snprintf(b, sizeof b, "the record is too short for %.4g degrees of freedom: n = %ld gives %.4g", r.ask.dof,
                  static_cast<long>(r.p.nsegment),
                  welch_dof(static_cast<std::int32_t>(segments_in(r.p, r.rec.samples)), r.p.window, overlap_of(r.p)));
    return b;
}

// Where an integral's band comes from.
const char* integral_band_source(const report_ask& a)
{
    // The order of the tests is the precedence: with both a profile and bands given, the answer is
    // "profile". Without integration there is no band to explain and the text is empty.
    return a.integrate == 0          ? ""
           : !a.profile_name.empty() ? "profile"
           : !a.bands.empty()        ? "band"
           : a.fmin > 0.0            ? "fmin"
                                     : "default";
}

// The unit, given or the record's, of the integral asked ("unit" when none),
// and the PSD's: the unit squared per hertz, "(m/s)^2/Hz" for a unit of
// several parts.
void take_units(input_report& r)
{
    std::string u = r.ask.unit;
    if (u.empty()) {
        std::vector<std::string> units;
        for (const channel_report& c : r.ch) units.push_back(c.unit);
        u = common_unit(units);
    }
    // Records whether a real unit was found; the next line puts the word "unit" in its place when
    // none was, after which the two cases look alike.
    r.unit_known = !u.empty();
    r.unit = integrated_unit(u.empty() ? "unit" : u, r.ask.integrate);
    const bool compound = r.unit.find_first_of("/*^ ") != std::string::npos;
    // The test runs on the unit after integration, so a slash or power that integration brings in
    // is bracketed too; a plain "g" gives "g^2/Hz".
    r.psd_unit = (compound ? "(" + r.unit + ")" : r.unit) + "^2/Hz";
}

// Channel c's report, its PSD's stationarity test `trend`.
void report_channel(channel_report& c, const input_report& r, const stationarity& trend)
{
    const report_ask& a = r.ask;
    report_request rq;
    rq.profile = a.profile;
    rq.tol = a.tol;
    rq.judge_edges = a.judge_edges;
    rq.bands = a.bands;
    rq.octave = a.octave;
    rq.confidence = a.confidence;
    rq.window = r.p.window;
    rq.overlap = overlap_of(r.p);
    rq.nyquist_written = r.p.conv == convention::standard;
    rq.peaks = a.peaks;
    rq.trend = trend;
    // copy_psd leaves the pointers in c.sum null, so a local copy is pointed at the channel's own
    // vectors for make_report, and c.sum stays free of pointers.
    psd_summary view = c.sum;
    view.lines = c.lines.data();
    view.held = c.held.empty() ? nullptr : c.held.data();
    c.rep = make_report(view, rq);
    c.rms_none = c.sum.banded && c.sum.band_high == 0.0;
    c.peak_to_peak = 6.0 * c.sum.rms;
    c.band_peak_to_peak.clear();
    for (const double rms : c.rep.band_rms) c.band_peak_to_peak.push_back(6.0 * rms);
    // The error is signed, so its size is compared: with a limit of 10, both -10 and 10 are
    // within. A channel that was not judged is never within.
    c.rms_within = c.rep.judged && std::fabs(c.rep.v.rms_error_pct) <= a.tol.rms_pct;
    c.trend_alpha_pct = 100.0 * trend.alpha;
}

}  // namespace

// Copies the lines and the held flags into the channel's own vectors, so the report no longer
// depends on the arrays behind sum. The done mark set here is what lets report_input report the
// channel.
void copy_psd(const psd_summary& sum, channel_report& c)
{
    c.done = true;
    c.sum = sum;
    const auto n = static_cast<std::size_t>(sum.nlines);
    c.lines.assign(sum.lines, sum.lines + n);
    if (sum.held)
        c.held.assign(sum.held, sum.held + n);
    else
        c.held.clear();
    // The assignment of sum above also copied its pointers, which still refer to the caller's
    // arrays; they are cleared so that nothing reads through them later.
    c.sum.lines = nullptr;
    c.sum.held = nullptr;
}

// Squared magnitude only, with no density scaling and no doubling of one-sided lines: 3 + 4i gives
// 25. power must have room for nlines values.
void frame_power(const cpair* X, std::int32_t nlines, double* power)
{
    for (std::int32_t j = 0; j < nlines; ++j) power[j] = wide(X[j].re) * wide(X[j].re) + wide(X[j].im) * wide(X[j].im);
}

// cs.line reads the accumulators' sums through pointers, so those sums must still be in place
// here; afterwards x holds values of its own.
void copy_cross(const cross_spectrum& cs, cross_report& x)
{
    x.told = true;
    x.band_low = cs.band_low;
    x.band_high = cs.band_high;
    x.nd = cs.nd;
    x.mean_coherence = cs.mean_coherence;
    x.h1_peak = cs.h1_peak;
    x.h1_peak_freq = cs.h1_peak_freq;
    x.df = cs.line(1).freq;
    x.rule = cs.rule;
    x.band_lines = cs.band_lines;
    x.undefined_lines = cs.undefined_lines;
    x.coherence_floor = cs.coherence_floor;
    x.significant_lines = cs.significant_lines;
    x.power_a = cs.power_a;
    x.power_b = cs.power_b;
    x.resonance = cs.resonance;
    x.fn = cs.fn;
    x.half_power_low = cs.half_power_low;
    x.half_power_high = cs.half_power_high;
    x.q_factor = cs.q_factor;
    x.damping_ratio = cs.damping_ratio;
    const double deg = 180.0 / pi;
    // The phase of 0 is undefined, as that of an undefined value.
    const auto phase = [deg](const dpair& v, double mag) {
        // The comparison is false for NaN as well as for 0, so one test covers both; atan2(0, 0)
        // would return 0 and pass for a true zero phase.
        return mag > 0.0 ? deg * std::atan2(v.im, v.re) : std::numeric_limits<double>::quiet_NaN();
    };
    x.rows.clear();
    // Every line from DC to n/2 gets a row, not just those of the band the figures above cover.
    for (std::int32_t j = 0; j < cs.lines(); ++j) {
        const cross_line c = cs.line(j);
        const double g = std::hypot(c.g.re, c.g.im);
        const double h1 = std::hypot(c.h1.re, c.h1.im);
        const double h2 = std::hypot(c.h2.re, c.h2.im);
        x.rows.push_back({c.freq, g, phase(c.g, g), c.coherence, h1, phase(c.h1, h1), h2, phase(c.h2, h2),
                          c.coherence_error, c.h_error});
    }
}

// The order matters: the plan and the sample count go in before dof_note, and the plan before
// report_channel, since both read them from r.
void report_input(input_report& r, const outcome& run)
{
    const report_ask& a = r.ask;
    r.rec.samples = run.rec.samples;
    r.rec.t_first = run.rec.t_first;
    r.rec.t_last = run.rec.t_last;
    r.rec.fig = run.rec.fig;
    r.p = run.p;
    // A positive run.fs takes precedence, and the step is then its inverse (2000 gives 0.0005);
    // otherwise rate and step both come from run.tm.
    r.sample_rate = run.fs > 0.0 ? run.fs : run.tm.sr;
    r.dt = run.fs > 0.0 ? 1.0 / run.fs : run.tm.dt;
    r.confidence_pct = 100.0 * a.confidence;
    r.overlap_pct = 100.0 * overlap_of(run.p);
    // A PSD goes with the square of the signal, so a gain of 2 scales it by 4.
    r.psd_gain = a.gain * a.gain;
    take_units(r);
    r.integral_from = integral_band_source(a);
    r.dof_note = a.dof_short ? dof_note(r) : std::string();
    r.read = run.read;
    for (std::size_t k = 0; k < r.ch.size() && k < static_cast<std::size_t>(max_channels); ++k)
        if (r.ch[k].done) report_channel(r.ch[k], r, run.trend[k]);
}

void report_srs(input_report& r, const srs_run& run)
{
    r.srs.asked = true;
    r.srs.rq = r.ask.srs;
    r.srs.setup = run.setup();
    r.srs.envelope = r.ask.srs_envelope;
    r.srs.srss = r.ask.srs_srss;
    r.srs.profile_name = r.ask.srs_profile_name;
    r.srs.profile = r.ask.srs_profile;
    r.srs.tol = r.ask.srs_tol;
    // Cleared before the early return below, so a run that yields no spectra leaves no combined
    // lines from an earlier call.
    r.srs.combined.clear();
    r.srs.event = run.event();
    if (!run.set() || run.fail()) return;
    const srs_consumer& c = run.spectra();
    // Holds pointers into the channels' own line vectors, which stay valid because r.ch is not
    // resized while they are in use.
    std::vector<const std::vector<srs_line>*> all;
    for (std::size_t k = 0; k < r.ch.size() && static_cast<int>(k) < c.channels(); ++k) {
        srs_channel& s = r.ch[k].srs;
        s.lines = c.spectrum(static_cast<int>(k));
        s.done = true;
        srs_highest(s);
        if (!r.srs.profile.empty()) srs_judge(r.srs.profile, s.lines, r.srs.tol, s.v);
        all.push_back(&s.lines);
    }
    // Combining takes at least two channels; with one, combined stays empty even when an envelope
    // was asked for.
    if (all.size() > 1 && (r.srs.envelope || r.srs.srss)) srs_combine(all, r.srs.combined);
}

std::string common_unit(const std::vector<std::string>& units)
{
    if (units.empty()) return {};
    std::string u = units[0];
    // Units are compared as written, before brackets are stripped, so "[g]" beside "g" counts as
    // no common unit.
    for (const std::string& uk : units)
        if (uk != u) return {};
    // Strips one enclosing pair, "[g]" to "g"; the length test keeps "[]" from becoming empty.
    if (u.size() > 2 && ((u.front() == '[' && u.back() == ']') || (u.front() == '(' && u.back() == ')')))
        u = u.substr(1, u.size() - 2);
    if (u.empty() || u.find_first_of("\r\n\t\"") != std::string::npos) return {};
    return u;
}

bool done_any(const input_report& r)
{
    for (const channel_report& c : r.ch)
        if (!c.error) return true;
    return false;
}

bool out_of_tolerance(const channel_report& c)
{
    // A channel with an error, or one that was never judged, does not count as out of tolerance;
    // failing either the PSD or the srs judgement is enough.
    return !c.error && ((c.rep.judged && !c.rep.v.pass) || (c.srs.done && c.srs.v.judged && !c.srs.v.pass));
}

segment_stats stats_of(const segment& s, double gain)
{
    const double g = gain;
    segment_stats t;
    t.ave = g != 1.0 ? s.ave * g : s.ave;
    t.std_dev = g != 1.0 ? s.std_dev * g : s.std_dev;
    t.rms = g != 1.0 ? s.grms * g : s.grms;
    // Kurtosis is a ratio in which a scale factor cancels, so it takes no gain: with a gain of 2
    // an rms of 0.5 becomes 1 and a kurtosis of 3 stays 3.
    t.kurtosis = s.kurt;
    return t;
}

}  // namespace spectrel
