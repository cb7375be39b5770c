// The csv file of a pair's cross-spectrum, printed from an input's report:
// the settings and its figures as "# key: value" lines, then per line
// frequency, the cross-spectral density's magnitude and phase, the
// coherence, H1's and H2's magnitude and phase, and the random errors of
// the coherence and of |H|. Also the words of a pair's band, resonance and
// notes, which the summary and the JSON share.
#include "cli/report.h"

#include "cli/json.h"
#include "cli/text.h"
#include "version.h"

#include <cmath>

namespace spectrel::cli {

namespace {

// The index is a position in r.ch and is not checked, so x.a and x.b must name channels the report
// holds. The result refers into the report and lasts only as long as r.ch is left as it is.
const std::string& label_of(const input_report& r, int k)
{
    return r.ch[static_cast<std::size_t>(k)].label;
}

// What a channel without power is, for a note ("" for one with power).
std::string no_power_text(const std::string& label, channel_power p)
{
    // The empty text for any other value is what cross_notes tests to tell a channel with power.
    if (p == channel_power::zero) return label + " has no power (every line 0)";
    if (p == channel_power::constant) return label + " is constant (its power is its mean's, at 0 Hz alone)";
    return {};
}

}  // namespace

// The first case that holds wins: a band that was given, then column a without power, then the
// band found from column a's own PSD. Column b has no say, as the transfer runs from a to b. The
// order must agree with the band_rule line in print_cross_csv, or the file would state one rule
// and explain another.
std::string cross_band_text(const input_report& r, const cross_report& x)
{
    if (x.rule == cross_band_rule::given) return r.ask.profile.empty() ? "the band of --band" : "the profile's band";
    const std::string& a = label_of(r, x.a);
    if (x.power_a != channel_power::some) return "every line, " + a + " having no band of its own";
    std::string s;
    appendf(s, "where %s has its power (its PSD within %.6g dB of its level, a running median of %d lines)",
            a.c_str(), input_band_db, static_cast<int>(input_band_median));
    return s;
}

// Empty when a resonance was found, so callers look at x.resonance before they write a note. The
// switch has no default, which lets a compiler warn when a new resonance_gap is left without
// words; the return after it serves values outside the enumeration.
std::string cross_resonance_text(const cross_report& x)
{
    switch (x.resonance) {
    case resonance_gap::none: return {};
    case resonance_gap::no_peak:
        return x.band_lines == 0 ? "the band holds no line" : "|H1| is undefined or 0 over the band";
    case resonance_gap::edge: return "|H1|'s peak is at the band's edge";
    case resonance_gap::low_out: return "|H1| does not fall to half power (-3 dB) below its peak within the band";
    case resonance_gap::high_out: return "|H1| does not fall to half power (-3 dB) above its peak within the band";
    }
    return {};
}

// Gives at most one note: a channel without power leaves every line undefined, so the function
// returns before it would count those same lines again.
std::vector<std::string> cross_notes(const input_report& r, const cross_report& x)
{
    std::vector<std::string> notes;
    const std::string a = no_power_text(label_of(r, x.a), x.power_a);
    const std::string b = no_power_text(label_of(r, x.b), x.power_b);
    if (!a.empty() || !b.empty()) {
        notes.push_back((a.empty() ? b : b.empty() ? a : a + ", " + b) +
                        ": coherence, H1 and H2 are undefined at every line");
        return notes;
    }
    // NaN in the coherence marks a line without a value; it compares unequal even to itself, hence
    // isnan. One such row gives "1 line where", three give "3 lines where", and none gives no
    // note.
    std::int64_t lines = 0;
    for (const cross_row& c : x.rows)
        if (std::isnan(c.coherence)) ++lines;
    if (lines > 0) {
        std::string s;
        appendf(s, "%lld %s where %s or %s has no power: coherence, H1 and H2 are undefined there",
                static_cast<long long>(lines), lines == 1 ? "line" : "lines", label_of(r, x.a).c_str(),
                label_of(r, x.b).c_str());
        notes.push_back(s);
    }
    return notes;
}

// Appends to out without clearing it, so the caller hands in an empty string for a whole file.
// Fields that do not apply are written as null or left empty, which keeps each key and each column
// in its place.
void print_cross_csv(const input_report& r, const cross_report& x, std::string& out)
{
    const channel_report& a = r.ch[static_cast<std::size_t>(x.a)];
    const channel_report& b = r.ch[static_cast<std::size_t>(x.b)];
    // An undefined value (no coherence at the line, or a channel without
    // power), and an error without a bound, is an empty field.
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
    // The averages are read from column a's summary, the independent averages from the pair
    // itself.
    out += "# averages: " + std::to_string(a.sum.nave) + "\n";
    out += "# independent_averages: " + shortest(x.nd) + "\n";
    out += "# unit: " + json_text(r.unit) + " (csd in " + r.psd_unit + ")\n";
    out += "# band: " + shortest(x.band_low) + "," + shortest(x.band_high) + "\n";
    out += "# mean_coherence: " + shortest(x.mean_coherence) + "\n";
    out += "# h1_peak: " + shortest(x.h1_peak) + "\n";
    out += "# h1_peak_frequency: " + shortest(x.h1_peak_freq) + "\n";
    // Three words come from two tests: "input" for a band found from column a, else "band" without
    // a profile and "profile" with one.
    out += std::string("# band_rule: ") +
           (x.rule == cross_band_rule::input ? "input" : r.ask.profile.empty() ? "band" : "profile") + "\n";
    out += "# band_reason: " + json_text(cross_band_text(r, x)) + "\n";
    out += "# band_lines: " + std::to_string(x.band_lines) + "\n";
    out += "# coherence_floor: " + shortest(x.coherence_floor) + "\n";
    out += "# significant_lines: " + std::to_string(x.significant_lines) + "\n";
    out += "# fn: " + shortest(x.fn) + "\n";
    out += "# q: " + shortest(x.q_factor) + "\n";
    out += "# damping_ratio: " + shortest(x.damping_ratio) + "\n";
    // The choice rests on x.resonance, not on the two numbers, so half_power is null exactly when
    // the resonance_note below gives the reason.
    out += "# half_power: " +
           (x.resonance == resonance_gap::none ? shortest(x.half_power_low) + "," + shortest(x.half_power_high)
                                               : std::string("null")) +
           "\n";
    if (x.resonance != resonance_gap::none) out += "# resonance_note: " + json_text(cross_resonance_text(x)) + "\n";
    for (const std::string& note : cross_notes(r, x)) out += "# note: " + json_text(note) + "\n";
    out += "# transfer: from column_a to column_b; phases in degrees\n";
    out += "# program: spectrel " SPECTREL_VERSION "\n";
    out += "frequency,csd_mag,csd_phase,coherence,h1_mag,h1_phase,h2_mag,h2_phase,coherence_error,h_error\n";
    // The fields must follow the order of the column line above. Frequency and csd_mag are written
    // as they are, the other eight through field, which drops a non-finite value but not its
    // comma: a row at 10 Hz with a csd of 0 and nothing else defined is "10,0,,,,,,,,", still ten
    // fields.
    for (const cross_row& c : x.rows)
        out += shortest(c.freq) + "," + shortest(c.csd_mag) + "," + field(c.csd_phase) + "," + field(c.coherence) +
               "," + field(c.h1_mag) + "," + field(c.h1_phase) + "," + field(c.h2_mag) + "," + field(c.h2_phase) +
               "," + field(c.coherence_error) + "," + field(c.h_error) + "\n";
}

}  // namespace spectrel::cli
