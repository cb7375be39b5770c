// The request and the report's ask of a command-line run.
#include "cli/request.h"

#include "cli/policy.h"

namespace spectrel::cli {

request request_of(const options& o, const std::vector<breakpoint>& profile)
{
    request rq;
    rq.p = plan_before(o);
    rq.max_hold = o.max_hold;
    // The gain and the integrals act on the PSD once scaled: multiplying
    // every amplitude by K multiplies every line by K^2, exactly so in
    // double precision, where the samples, single precision, would round
    // (and could overflow the transform). With neither, the lines are
    // untouched.
    rq.w.gain = o.gain;
    rq.w.integrals = o.integrate;
    // An integral's figures cover a band: the profile's, else the first
    // --band, else from --fmin (by default from the lowest line clear of
    // the DC leakage) to the top.
    if (!profile.empty()) {
        rq.w.band_low = profile.front().f;
        rq.w.band_high = profile.back().f;
    } else if (!o.bands.empty()) {
        rq.w.band_low = o.bands.front().low;
        rq.w.band_high = o.bands.front().high;
    } else if (o.fmin > 0.0) {
        rq.w.band_low = o.fmin;
    }
    return rq;
}

report_ask ask_of(const options& o, const std::vector<breakpoint>& profile)
{
    report_ask a;
    a.profile_name = o.profile;
    a.profile = profile;
    a.tol.up_db = o.tol_up;
    a.tol.down_db = o.tol_down;
    a.tol.rms_pct = o.rms_tol;
    a.judge_edges = o.judge_edges;
    for (const band& b : o.bands) a.bands.push_back({b.low, b.high});
    a.octave = o.octave;
    a.confidence = o.confidence;
    a.peaks = o.peaks;
    a.unit = o.unit;
    a.gain = o.gain;
    a.integrate = o.integrate;
    a.fmin = o.fmin;
    a.max_hold = o.max_hold;
    a.dof = o.dof;
    a.stop_at_text = o.stop_at_text;
    a.allow_gaps = o.allow_gaps;
    a.split_gaps = o.split_gaps;
    a.skip_text = o.skip_text;
    a.have_start = o.have_start;
    a.start = o.start;
    a.have_end = o.have_end;
    a.end = o.end;
    a.table = o.table;
    a.srs_asked = o.srs;
    a.srs = o.srs_rq;
    a.srs_envelope = o.srs_envelope;
    a.srs_srss = o.srs_srss;
    a.srs_profile_name = o.srs_profile;
    a.srs_profile = o.srs_points;
    a.srs_tol = o.srs_tol;
    return a;
}

}  // namespace spectrel::cli
