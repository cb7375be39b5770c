// The command line's options: a pure function from the arguments to the
// options of a run, or to what else was asked (help, version), or to the
// reason the arguments are wrong. It prints nothing and ends nothing; the
// top-level run chooses the exit status.
#pragma once

#include "engine/plan.h"
#include "engine/report/srs_report.h"
#include "engine/shock/srs_run.h"
#include "engine/source/columns.h"
#include "engine/source/frames.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace spectrel::cli {

inline column_choice automatic_columns()
{
    column_choice c;
    c.automatic = true;
    return c;
}

// A band of --band, in Hz.
struct band {
    double low = 0.0;
    double high = 0.0;
    bool operator==(const band& o) const { return low == o.low && high == o.high; }
};

struct options {
    std::int32_t n = 0;
    double df_hz = 0.0;
    bool mean = true;
    bool hann = true;
    bool have_output = false;
    std::string output;
    bool columns = false;
    int tcol = 1;
    std::vector<int> acols{2};   // amplitude columns, one channel each (0: asked by name)
    column_choice choice = automatic_columns();   // the columns as asked (automatic without -c)
    double rate = 0.0;
    bool json = false;
    std::string stats;
    bool quiet = false;
    bool table = false;
    bool one_pass = false;       // the segment size is known before the record is read
    double dof = 120.0;          // degrees of freedom the default segment must reach
    double confidence = 0.90;    // level of each line's bounds
    convention conv = convention::classic;
    bool csv = false;            // --format csv
    std::string unit;            // --unit NAME (empty: "unit")
    bool stop_at_text = false;   // a line that is not data ends the record
    bool allow_gaps = false;     // uneven time steps are counted, not refused
    bool split_gaps = false;     // --at-gaps split: segments of each even stretch between gaps
    bool decimal_comma = false;  // a text record's decimal commas are decimal points
    bool skip_text = false;      // a line that is not data is skipped and counted
    bool have_start = false;     // --start T: the analysis from time T
    double start = 0.0;
    bool have_end = false;       // --end T: up to time T
    double end = 0.0;
    std::string profile;         // --profile FILE (empty: none)
    double tol_up = 3.0;         // --tol: dB allowed above the profile
    double tol_down = 3.0;       // and below it
    double rms_tol = 10.0;       // --rms-tol: percent of the profile's rms
    bool judge_edges = false;    // --edge-lines judge: the profile's edge lines judged (else listed only)
    std::vector<band> bands;     // --band F1:F2, in the order given
    int octave = 0;              // --octave B: 1/B-octave bands (0: none)
    std::string octave_file;     // --octave-file FILE (empty: the default name, with --format csv)
    double gain = 1.0;           // --gain K: every amplitude times K
    bool have_gain = false;      // --gain was given (1 included)
    double fmin = 0.0;           // --fmin HZ: the low edge of an integral's figures (0: the default)
    int integrate = 0;           // --integrate 1|2: the PSD of the first or second time integral
    std::int32_t peaks = 0;      // --peaks N: list up to N peaks (0: none)
    bool raw = false;            // --raw TYPE: the inputs are raw binary samples
    raw_layout layout;           // their type, --channels K and --offset BYTES (the rate from --rate)
    std::vector<int> picks;      // --pick K,...: the channels read of a record of frames (empty: all)
    double overlap = 50.0;       // --overlap PCT: the share of consecutive segments (standard convention)
    bool max_hold = false;       // --max-hold: each line's largest single-segment PSD too
    std::string spectrogram;     // --spectrogram FILE: each segment's PSD (.csv or .npy; empty: none)
    std::vector<std::pair<std::string, std::string>> cross;   // --cross A,B: pairs of columns, by number or name
    bool srs = false;            // --srs: each channel's shock response spectrum too
    srs_request srs_rq;          // its type, Q, frequencies and start (the band's edges 0: the default)
    std::string srs_frequencies; // --srs-frequencies FILE (empty: the band)
    bool srs_envelope = false;   // --srs-combine: across the channels, their envelope
    bool srs_srss = false;       // and their root-sum-square
    std::string srs_profile;     // --srs-profile FILE: the required spectrum (empty: none)
    std::vector<breakpoint> srs_points;   // its breakpoints, read by the run before the inputs
    srs_tolerance srs_tol;       // --srs-tol and --srs-both
    std::string srs_output;      // --srs-output FILE (empty: INPUT's stem with .srs.csv)
    std::vector<std::string> inputs;
};

struct parsed {
    enum class what { run, help, version, usage_error };
    what action = what::run;
    options o;
    std::string error;   // for usage_error: what is wrong
};

// Parses the arguments (argv[0] is the program's name).
parsed parse(int argc, char** argv);

// Whether the run writes each channel's octave bands to a file of their
// own: --octave with --format csv or --octave-file.
bool octave_file_wanted(const options& o);

// The text of --help, from the table of options.
std::string usage_text();

// The options as --help, the manual page and the Markdown manual list them,
// in the table's order: an entry's names and value ("-n, --segment N",
// "--dof D"), or a second form of an option ("-c A --rate HZ").
struct listed_option {
    std::string synopsis;
    bool joined = false;   // it shares the next entry's text (--start with --end)
};
std::vector<listed_option> option_list();

// The long names of every option, in the table's order (the manuals list
// each of them).
std::vector<std::string> option_names();

}  // namespace spectrel::cli
