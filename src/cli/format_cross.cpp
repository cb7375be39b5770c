// The csv file of a pair's cross-spectrum, printed from an input's report:
// the settings and its figures as "# key: value" lines, then per line
// frequency, the cross-spectral density's magnitude and phase, the
// coherence, H1's and H2's magnitude and phase, and the random errors of
// the coherence and of |H|.
#include "cli/report.h"

#include "cli/json.h"
#include "version.h"

#include <cmath>

namespace spectrel::cli {

void print_cross_csv(const input_report& r, const cross_report& x, std::string& out)
{
    const channel_report& a = r.ch[static_cast<std::size_t>(x.a)];
    const channel_report& b = r.ch[static_cast<std::size_t>(x.b)];
    // An error without a bound (no coherence at the line) is an empty field.
    const auto field = [](double v) { return std::isfinite(v) ? shortest(v) : std::string(); };
    out += "# input: " + json_text(r.input) + "\n";
    out += "# column_a: " + json_text(a.label) + "\n";
    out += "# column_b: " + json_text(b.label) + "\n";
    out += "# samples: " + std::to_string(r.rec.samples) + "\n";
    out += "# sample_rate: " + shortest(r.sample_rate) + "\n";
    out += "# n: " + std::to_string(r.p.nsegment) + "\n";
    out += "# df: " + shortest(x.df) + "\n";
    out += "# overlap_pct: " + shortest(r.overlap_pct) + "\n";
    out += std::string("# window: ") + (r.p.window == window_kind::hann ? "hann" : "rect") + "\n";
    out += std::string("# mean_removal: ") + (r.p.mean == mean_removal::remove ? "true" : "false") + "\n";
    out += "# convention: standard\n";
    out += "# averages: " + std::to_string(a.sum.nave) + "\n";
    out += "# independent_averages: " + shortest(x.nd) + "\n";
    out += "# unit: " + json_text(r.unit) + " (csd in " + r.psd_unit + ")\n";
    out += "# band: " + shortest(x.band_low) + "," + shortest(x.band_high) + "\n";
    out += "# mean_coherence: " + shortest(x.mean_coherence) + "\n";
    out += "# h1_peak: " + shortest(x.h1_peak) + "\n";
    out += "# h1_peak_frequency: " + shortest(x.h1_peak_freq) + "\n";
    out += "# transfer: from column_a to column_b; phases in degrees\n";
    out += "# program: spectrel " SPECTREL_VERSION "\n";
    out += "frequency,csd_mag,csd_phase,coherence,h1_mag,h1_phase,h2_mag,h2_phase,coherence_error,h_error\n";
    for (const cross_row& c : x.rows)
        out += shortest(c.freq) + "," + shortest(c.csd_mag) + "," + shortest(c.csd_phase) + "," +
               shortest(c.coherence) + "," + shortest(c.h1_mag) + "," + shortest(c.h1_phase) + "," +
               shortest(c.h2_mag) + "," + shortest(c.h2_phase) + "," + field(c.coherence_error) + "," +
               field(c.h_error) + "\n";
}

}  // namespace spectrel::cli
