// The csv file of a pair's cross-spectrum.
#include "cli/report.h"

#include "cli/json.h"
#include "version.h"

#include <cmath>

namespace spectrel::cli {

// Writes one channel pair's cross-spectrum as csv text: a block of "# " lines with the settings
// and summary values, a row of column names, then one row per spectral line. The text goes out
// through put, first the whole header in one call and then one call per row. The same string is
// reused for each piece, so put must finish with the bytes before it returns.
void write_cross_csv(const input_report& r, const cross_result& x, const cross_spectrum& cs, const options& o,
                     void (*put)(const char*, std::size_t))
{
    const channel& a = r.ch[static_cast<std::size_t>(x.a)];
    const channel& b = r.ch[static_cast<std::size_t>(x.b)];
    const double deg = 180.0 / pi;
    // An error without a bound (no coherence at the line) is an empty field.
    const auto field = [](double v) { return std::isfinite(v) ? shortest(v) : std::string(); };
    std::string h;
    h += "# input: " + json_text(r.input) + "\n";
    h += "# column_a: " + json_text(a.label) + "\n";
    h += "# column_b: " + json_text(b.label) + "\n";
    h += "# samples: " + std::to_string(r.rec.samples) + "\n";
    h += "# sample_rate: " + shortest(sample_rate(r)) + "\n";
    h += "# n: " + std::to_string(r.p.nsegment) + "\n";
    h += "# df: " + shortest(cs.line(1).freq) + "\n";
    h += "# overlap_pct: " + shortest(100.0 * overlap_of(r.p)) + "\n";
    h += std::string("# window: ") + (r.p.window == window_kind::hann ? "hann" : "rect") + "\n";
    h += std::string("# mean_removal: ") + (r.p.mean == mean_removal::remove ? "true" : "false") + "\n";
    h += "# convention: standard\n";
    // The count comes from channel a alone; b's is not consulted.
    h += "# averages: " + std::to_string(a.sum.nave) + "\n";
    h += "# independent_averages: " + shortest(cs.nd) + "\n";
    h += "# unit: " + json_text(unit_of(o)) + " (csd in " + psd_unit_of(o) + ")\n";
    h += "# band: " + shortest(cs.band_low) + "," + shortest(cs.band_high) + "\n";
    h += "# mean_coherence: " + shortest(cs.mean_coherence) + "\n";
    h += "# h1_peak: " + shortest(cs.h1_peak) + "\n";
    h += "# h1_peak_frequency: " + shortest(cs.h1_peak_freq) + "\n";
    h += "# transfer: from column_a to column_b; phases in degrees\n";
    // Adjacent literals are joined at compile time, so SPECTREL_VERSION must be a string literal.
    h += "# program: spectrel " SPECTREL_VERSION "\n";
    h += "frequency,csd_mag,csd_phase,coherence,h1_mag,h1_phase,h2_mag,h2_phase,coherence_error,h_error\n";
    put(h.data(), h.size());
    for (std::int32_t j = 0; j < cs.lines(); ++j) {
        const cross_line c = cs.line(j);
        // Fields must keep the order of the column names above. Complex values become magnitude
        // and phase: re 0, im -2 gives 2 and -90 degrees.
        h = shortest(c.freq) + "," + shortest(std::hypot(c.g.re, c.g.im)) + "," +
             shortest(deg * std::atan2(c.g.im, c.g.re)) + "," + shortest(c.coherence) + "," +
             shortest(std::hypot(c.h1.re, c.h1.im)) + "," + shortest(deg * std::atan2(c.h1.im, c.h1.re)) + "," +
             shortest(std::hypot(c.h2.re, c.h2.im)) + "," + shortest(deg * std::atan2(c.h2.im, c.h2.re)) + "," +
             field(c.coherence_error) + "," + field(c.h_error) + "\n";
        put(h.data(), h.size());
    }
}

}  // namespace spectrel::cli
