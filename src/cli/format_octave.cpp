// The octave bands' own csv file, printed from an input's report.
#include "cli/report.h"

#include "cli/json.h"
#include "version.h"

namespace spectrel::cli {

// Writes comment lines starting with "#", then the column names, then a row per octave band. A
// channel without bands still gets the head and the names.
void print_octave_csv(const input_report& r, const channel_report& c, std::string& out)
{
    const report_ask& a = r.ask;
    out += "# input: " + json_text(r.input) + "\n";
    // The column is named only when the input has several, since the file holds one channel's
    // bands.
    if (r.several) out += "# column: " + json_text(c.label) + "\n";
    out += "# bands: 1/" + std::to_string(a.octave) + " octave, IEC 61260-1 base 10\n";
    out += "# df: " + shortest(c.sum.df) + "\n";
    out += std::string("# convention: ") + (r.p.conv == convention::standard ? "standard" : "classic") + "\n";
    if (a.gain != 1.0) out += "# gain: " + shortest(a.gain) + "\n";
    if (a.integrate != 0) out += "# integrate: " + std::to_string(a.integrate) + "\n";
    out += "# unit: " + json_text(r.unit) + " (rms in " + r.unit + ", psd in " + r.psd_unit + ")\n";
    out += "# program: spectrel " SPECTREL_VERSION "\n";
    out += "center,low,high,rms,psd\n";
    // The fields must stay in the order of the names written just above.
    for (const octave_band& b : c.rep.octaves)
        out += shortest(b.center) + "," + shortest(b.low) + "," + shortest(b.high) + "," + shortest(b.rms) + "," +
               shortest(b.psd) + "\n";
}

}  // namespace spectrel::cli
