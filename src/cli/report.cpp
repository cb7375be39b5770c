// The command line's reports.
#include "cli/report.h"

#include "cli/json.h"
#include "cli/policy.h"
#include "engine/report/confidence.h"
#include "engine/report/weighting.h"
#include "version.h"

#include <cstdio>

namespace spectrel::cli {

namespace {

std::string figure(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

}  // namespace

const char* integral_band_source(const options& o)
{
    return o.integrate == 0     ? ""
           : !o.profile.empty() ? "profile"
           : !o.bands.empty()   ? "band"
           : o.fmin > 0.0       ? "fmin"
                                : "default";
}

std::string unit_of(const options& o)
{
    return integrated_unit(o.unit.empty() ? "unit" : o.unit, o.integrate);
}

std::string psd_unit_of(const options& o)
{
    const std::string u = unit_of(o);
    const bool compound = u.find_first_of("/*^ ") != std::string::npos;
    return (compound ? "(" + u + ")" : u) + "^2/Hz";
}

void report_channel(channel& c, const options& o, const std::vector<breakpoint>& profile, const psd_summary& sum,
                    const plan& p, const stationarity& trend)
{
    report_request rq;
    rq.profile = profile;
    rq.tol.up_db = o.tol_up;
    rq.tol.down_db = o.tol_down;
    rq.tol.rms_pct = o.rms_tol;
    for (const band& b : o.bands) rq.bands.push_back({b.low, b.high});
    rq.octave = o.octave;
    rq.confidence = o.confidence;
    rq.window = p.window;
    rq.overlap = overlap_of(p);
    rq.nyquist_written = p.conv == convention::standard;
    rq.peaks = o.peaks;
    rq.trend = trend;
    c.rep = make_report(sum, rq);
}

bool out_of_tolerance(const channel& c)
{
    return c.error.empty() && c.rep.judged && !c.rep.v.pass;
}

double dof_of(const input_report& r, const channel& c)
{
    return welch_dof(c.sum.nave, r.p.window, overlap_of(r.p));
}

std::string dof_note(const input_report& r, const options& o)
{
    char b[160];
    std::snprintf(b, sizeof b, "the record is too short for %.4g degrees of freedom: n = %ld gives %.4g", o.dof,
                  static_cast<long>(r.p.nsegment), welch_dof(static_cast<std::int32_t>(segments_in(r.p, r.rec.samples)), r.p.window, overlap_of(r.p)));
    return b;
}

std::string failure_text(const failure& f, const input_report& r, const options& o)
{
    failure_context c;
    c.input = r.input;
    c.segment = r.p.nsegment;
    for (const channel& ch : r.ch) c.channels.push_back("column " + std::to_string(ch.column));
    c.asked = &o.choice;
    if (o.tcol != 0) c.columns.push_back(o.tcol);
    c.columns.insert(c.columns.end(), o.acols.begin(), o.acols.end());
    c.header = r.header;
    const std::string gain = "--gain " + figure(o.gain);
    const std::string integral = "--integrate " + std::to_string(o.integrate);
    c.scaling = o.gain == 1.0 ? integral : o.integrate == 0 ? gain : gain + " with " + integral;
    c.hints = true;
    return spectrel::failure_text(f, c);
}

// Whether any channel's PSD was written.
bool done_any(const input_report& r)
{
    for (const channel& c : r.ch)
        if (c.error.empty()) return true;
    return false;
}


const char stats_header[] = "segment,mean,std_dev,rms,kurtosis\n";

void stats_row(std::FILE* f, std::int32_t k, const segment& s, double gain)
{
    // The gain scales the mean, the standard deviation and the rms alike;
    // the kurtosis, a ratio of moments, has no unit.
    const double g = gain;
    const double ave = g != 1.0 ? s.ave * g : s.ave;
    const double std_dev = g != 1.0 ? s.std_dev * g : s.std_dev;
    const double grms = g != 1.0 ? s.grms * g : s.grms;
    std::fprintf(f, "%ld,%s,%s,%s,%s\n", static_cast<long>(k), shortest(ave).c_str(), shortest(std_dev).c_str(),
                 shortest(grms).c_str(), shortest(s.kurt).c_str());
}

}  // namespace spectrel::cli
