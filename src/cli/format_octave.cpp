// The octave bands' own csv file.
#include "cli/report.h"

#include "cli/json.h"
#include "version.h"

namespace spectrel::cli {

// Builds the octave bands' csv as one string and returns it, leaving the writing to the caller:
// the '#' lines, the column names, then a row per band. The bands must already be in
// c.rep.octaves; with none, the text ends after the column names.
std::string octave_csv(const input_report& r, const channel& c, const options& o)
{
    const std::string unit = unit_of(o);
    std::string h;
    h += "# input: " + json_text(r.input) + "\n";
    // Only a run of several channels needs its column named.
    if (r.several) h += "# column: " + json_text(c.label) + "\n";
    h += "# bands: 1/" + std::to_string(o.octave) + " octave, IEC 61260-1 base 10\n";
    h += "# df: " + shortest(c.sum.df) + "\n";
    h += std::string("# convention: ") + (r.p.conv == convention::standard ? "standard" : "classic") + "\n";
    if (o.gain != 1.0) h += "# gain: " + shortest(o.gain) + "\n";
    if (o.integrate != 0) h += "# integrate: " + std::to_string(o.integrate) + "\n";
    h += "# unit: " + json_text(unit) + " (rms in " + unit + ", psd in " + psd_unit_of(o) + ")\n";
    h += "# program: spectrel " SPECTREL_VERSION "\n";
    h += "center,low,high,rms,psd\n";
    for (const octave_band& b : c.rep.octaves)
        h += shortest(b.center) + "," + shortest(b.low) + "," + shortest(b.high) + "," + shortest(b.rms) + "," +
             shortest(b.psd) + "\n";
    return h;
}

}  // namespace spectrel::cli
