// The checks across options: each option's value is read on its own (the
// table's parsers); what one option asks of another, and what the run needs
// from them together, is decided here, once every option is known.
#include "cli/naming.h"
#include "cli/option_table.h"

#include "engine/plan.h"
#include "engine/shock/srs.h"
#include "engine/source/columns.h"

#include <cstdio>
#include <string>

namespace spectrel::cli::detail {

namespace {

// A check with a fixed text: the options break it when `broken` is true.
struct rule {
    bool (*broken)(const options&, const given&);
    const char* says;
};

template <std::size_t N>
std::string first_broken(const rule (&rules)[N], const options& o, const given& g)
{
    for (const rule& r : rules)
        if (r.broken(o, g)) return r.says;
    return {};
}

// What the options ask of one another before the columns are read, in the
// order they are checked: a command that breaks several is told the first.
const rule between_options[] = {
    {[](const options& o, const given&) { return o.inputs.empty(); }, "no INPUT given"},
    {[](const options& o, const given& g) { return g.n && o.df_hz > 0.0; },
     "-n and --df both choose the segment; give one"},
    {[](const options& o, const given&) { return o.have_output && o.inputs.size() > 1; },
     "--output takes one INPUT"},
    {[](const options& o, const given&) { return !o.stats.empty() && o.inputs.size() > 1; },
     "--stats takes one INPUT"},
    {[](const options& o, const given&) { return !o.octave_file.empty() && o.inputs.size() > 1; },
     "--octave-file takes one INPUT"},
    {[](const options& o, const given& g) { return g.tol && o.profile.empty(); }, "--tol goes with --profile FILE"},
    {[](const options& o, const given&) { return o.fmin > 0.0 && o.integrate == 0; },
     "--fmin goes with --integrate I"},
    {[](const options& o, const given&) { return o.have_start && o.have_end && !(o.start < o.end); },
     "--start and --end: the start must come before the end"},
    {[](const options& o, const given&) { return o.split_gaps && o.allow_gaps; },
     "--at-gaps split and --allow-gaps: choose one"},
    {[](const options& o, const given&) { return o.skip_text && o.stop_at_text; },
     "--skip-text and --stop-at-text: choose one"},
    {[](const options& o, const given&) { return o.split_gaps && o.rate > 0.0; },
     "--at-gaps split: with --rate the times are not read"},
    {[](const options& o, const given& g) { return g.rms_tol && o.profile.empty(); },
     "--rms-tol goes with --profile FILE"},
    {[](const options& o, const given& g) { return g.edge_lines && o.profile.empty(); },
     "--edge-lines goes with --profile FILE"},
    {[](const options& o, const given& g) { return g.overlap && o.conv != convention::standard; },
     "--overlap goes with --convention standard (the classic convention overlaps by half)"},
    {[](const options& o, const given&) { return !o.cross.empty() && o.conv != convention::standard; },
     "--cross goes with --convention standard"},
    {[](const options& o, const given&) { return o.max_hold && !o.csv && !o.json; },
     "--max-hold: the max hold is a column of --format csv and figures of --json; give one"},
    {[](const options& o, const given&) { return !o.spectrogram.empty() && o.inputs.size() > 1; },
     "--spectrogram takes one INPUT"},
    {[](const options& o, const given&) { return !o.cross.empty() && o.table; },
     "--cross and --table: the table analyses nothing"},
    {[](const options& o, const given&) { return !o.octave_file.empty() && o.octave == 0; },
     "--octave-file goes with --octave B"},
    {[](const options& o, const given&) { return o.json && o.have_output && o.output == "-"; },
     "--json and --output - would both write to standard output"},
};

// The shock response spectrum's options go with --srs, and with one another.
const rule shock_spectrum[] = {
    {[](const options& o, const given& g) {
         return !o.srs && (g.srs_octave || g.srs_band || g.q || g.srs_type || g.srs_start || g.pretrigger ||
                           o.srs_rq.event.on || g.srs_event ||
                           !o.srs_frequencies.empty() || o.srs_envelope || o.srs_srss || !o.srs_output.empty() ||
                           !o.srs_profile.empty() || g.srs_tol || o.srs_tol.both);
     },
     "the shock response spectrum's options (--srs-octave, --srs-band, --srs-frequencies, --q, --srs-type, "
     "--srs-start, --pretrigger, --srs-event, --srs-combine, --srs-profile, --srs-tol, --srs-both, --srs-output) "
     "go with --srs"},
    {[](const options& o, const given& g) { return g.srs_event && !o.srs_rq.event.on; },
     "--srs-event-threshold, --srs-event-noise and --srs-event-keep go with --srs-event"},
    {[](const options& o, const given&) { return o.srs_rq.event.on && o.split_gaps; },
     "--srs-event watches one even stretch: not with --at-gaps split"},
    {[](const options& o, const given& g) { return (g.srs_tol || o.srs_tol.both) && o.srs_profile.empty(); },
     "--srs-tol and --srs-both go with --srs-profile FILE"},
    {[](const options& o, const given& g) { return !o.srs_frequencies.empty() && (g.srs_band || g.srs_octave); },
     "--srs-frequencies lists the natural frequencies: give it or --srs-band and --srs-octave, not both"},
    {[](const options& o, const given&) { return o.srs_rq.start == srs_start::mean && !(o.srs_rq.pretrigger > 0.0); },
     "--srs-start mean needs --pretrigger T (the seconds before the shock)"},
    {[](const options& o, const given& g) { return g.pretrigger && o.srs_rq.start != srs_start::mean; },
     "--pretrigger goes with --srs-start mean"},
    {[](const options& o, const given&) { return !o.srs_output.empty() && o.inputs.size() > 1; },
     "--srs-output takes one INPUT"},
    {[](const options& o, const given&) { return o.srs && o.table; },
     "--srs and --table: the table analyses nothing"},
};

// -c, read now that --rate is known: the columns of the run.
std::string read_columns(options& o, const given& g)
{
    if (!o.columns) return {};
    if (!parse_columns(g.columns, o.choice, o.tcol, o.acols))
        return "--columns: '" + g.columns +
               "' is not T,A or A (different column numbers from 1 or header names, at most 8 amplitude columns)";
    if (o.tcol == 0 && !o.choice.time && o.rate <= 0.0) return "--columns A (no time column) needs --rate HZ";
    return {};
}

// A raw record: what --raw needs and what only goes with it.
const rule raw_record[] = {
    {[](const options& o, const given&) { return o.raw && o.rate <= 0.0; },
     "--raw TYPE needs the sample rate: --rate HZ"},
    {[](const options& o, const given&) { return o.raw && o.columns; },
     "--raw: a raw record has channels, not columns: choose them with --pick"},
    {[](const options& o, const given&) { return o.raw && o.decimal_comma; },
     "--decimal-comma is for text records; --raw reads binary samples"},
    {[](const options& o, const given& g) { return g.channels && !o.raw; }, "--channels goes with --raw TYPE"},
    {[](const options& o, const given& g) { return g.offset && !o.raw; }, "--offset goes with --raw TYPE"},
    {[](const options& o, const given&) { return !o.picks.empty() && o.columns; },
     "--pick and --columns both choose what is read; give one"},
};

// The channels read of a raw record: at most max_channels, each one it has.
std::string raw_channels(const options& o)
{
    if (!o.raw) return {};
    if (o.picks.empty() && o.layout.channels > max_channels)
        return "--channels " + std::to_string(o.layout.channels) +
               ": at most 8 channels are read at once: choose them with --pick";
    for (const int q : o.picks)
        if (q > o.layout.channels)
            return "--pick: there is no channel " + std::to_string(q) + " in " + std::to_string(o.layout.channels) +
                   " --channels";
    return {};
}

// Several amplitude columns write a file of each output per column: a name
// given must tell them apart.
bool several(const options& o) { return o.acols.size() > 1 && !o.table; }

const rule names_per_column[] = {
    {[](const options& o, const given&) { return several(o) && o.have_output && (o.output == "-" || !has_col(o.output)); },
     "--output: with several amplitude columns the name must hold {col}"},
    {[](const options& o, const given&) { return several(o) && !o.stats.empty() && !has_col(o.stats); },
     "--stats: with several amplitude columns the name must hold {col}"},
    {[](const options& o, const given&) { return several(o) && !o.octave_file.empty() && !has_col(o.octave_file); },
     "--octave-file: with several amplitude columns the name must hold {col}"},
    {[](const options& o, const given&) { return several(o) && !o.spectrogram.empty() && !has_col(o.spectrogram); },
     "--spectrogram: with several amplitude columns the name must hold {col}"},
    {[](const options& o, const given&) { return several(o) && !o.srs_output.empty() && !has_col(o.srs_output); },
     "--srs-output: with several amplitude columns the name must hold {col}"},
};

// Standard input is read once, as it comes: the only INPUT, with its output
// named and the segment size known before it is read.
const rule standard_input[] = {
    {[](const options& o, const given&) { return o.inputs.size() > 1; },
     "standard input ('-') is the only INPUT of a run"},
    {[](const options& o, const given&) { return !o.table && !o.have_output; },
     "standard input ('-') needs --output FILE"},
    {[](const options& o, const given&) { return !o.table && !o.one_pass; },
     "standard input ('-') is read once: give -n N (or --df HZ with --rate HZ)"},
    {[](const options& o, const given&) { return !o.table && octave_file_wanted(o) && o.octave_file.empty(); },
     "standard input ('-') needs --octave-file FILE for its octave bands in csv"},
};

bool reads_standard_input(const options& o)
{
    for (const auto& in : o.inputs)
        if (in == "-") return true;
    return false;
}

}  // namespace

std::string validate(options& o, const given& g)
{
    std::string wrong = first_broken(between_options, o, g);
    if (wrong.empty()) wrong = first_broken(shock_spectrum, o, g);
    if (wrong.empty() && o.srs_rq.event.on && o.srs_rq.start == srs_start::mean &&
        o.srs_rq.pretrigger > o.srs_rq.event.before) {
        // The span found starts BEFORE seconds ahead of the shock: the mean
        // of a longer pretrigger would be taken over the shock too.
        char t[256];
        std::snprintf(t, sizeof t,
                      "--pretrigger: %.6g s is longer than the %.6g s kept before the shock (--srs-event-keep "
                      "BEFORE:AFTER); its mean would take in the shock",
                      o.srs_rq.pretrigger, o.srs_rq.event.before);
        wrong = t;
    }
    if (wrong.empty()) wrong = read_columns(o, g);
    if (wrong.empty()) wrong = first_broken(raw_record, o, g);
    o.layout.rate = o.rate;
    if (wrong.empty()) wrong = raw_channels(o);
    if (wrong.empty()) wrong = first_broken(names_per_column, o, g);
    // The segment size known before the record is read: no pass to count
    // it first.
    o.one_pass = !o.table && (g.n || (o.df_hz > 0.0 && o.rate > 0.0));
    if (wrong.empty() && reads_standard_input(o)) wrong = first_broken(standard_input, o, g);
    return wrong;
}

}  // namespace spectrel::cli::detail
