// The command line's options, parsed in the test's own process: the options
// each valid command gives, help and version, the exact text of every usage
// error, and parses one after another with nothing carried over.
#include "cli/options.h"

#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using spectrel::convention;
using spectrel::cli::options;
using spectrel::cli::parse;
using spectrel::cli::parsed;

namespace {

using args = std::vector<std::string>;

std::string joined(const args& a)
{
    std::string s;
    for (const auto& x : a) s += (s.empty() ? "" : " ") + ("'" + x + "'");
    return s;
}

// Parses "spectrel" followed by a. The strings are copied into storage of
// the call's own, as getopt may reorder the array.
parsed parse_args(const args& a)
{
    std::vector<std::string> store{"spectrel"};
    store.insert(store.end(), a.begin(), a.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    return parse(static_cast<int>(store.size()), argv.data());
}

// Every field of got against want.
void expect_options(const options& got, const options& want)
{
    EXPECT_EQ(got.n, want.n);
    EXPECT_EQ(got.df_hz, want.df_hz);
    EXPECT_EQ(got.mean, want.mean);
    EXPECT_EQ(got.hann, want.hann);
    EXPECT_EQ(got.have_output, want.have_output);
    EXPECT_EQ(got.output, want.output);
    EXPECT_EQ(got.columns, want.columns);
    EXPECT_EQ(got.tcol, want.tcol);
    EXPECT_EQ(got.acols, want.acols);
    EXPECT_EQ(got.rate, want.rate);
    EXPECT_EQ(got.json, want.json);
    EXPECT_EQ(got.stats, want.stats);
    EXPECT_EQ(got.quiet, want.quiet);
    EXPECT_EQ(got.table, want.table);
    EXPECT_EQ(got.one_pass, want.one_pass);
    EXPECT_EQ(got.dof, want.dof);
    EXPECT_EQ(got.confidence, want.confidence);
    EXPECT_EQ(got.conv, want.conv);
    EXPECT_EQ(got.csv, want.csv);
    EXPECT_EQ(got.unit, want.unit);
    EXPECT_EQ(got.profile, want.profile);
    EXPECT_EQ(got.tol_up, want.tol_up);
    EXPECT_EQ(got.tol_down, want.tol_down);
    EXPECT_EQ(got.rms_tol, want.rms_tol);
    EXPECT_EQ(got.judge_edges, want.judge_edges);
    EXPECT_EQ(got.bands, want.bands);
    EXPECT_EQ(got.octave, want.octave);
    EXPECT_EQ(got.octave_file, want.octave_file);
    EXPECT_EQ(got.gain, want.gain);
    EXPECT_EQ(got.integrate, want.integrate);
    EXPECT_EQ(got.inputs, want.inputs);
    EXPECT_EQ(got.stop_at_text, want.stop_at_text);
    EXPECT_EQ(got.allow_gaps, want.allow_gaps);
    // The columns as asked: none (the table's first row decides), or by
    // number (as tcol and acols say) and by name.
    EXPECT_EQ(got.choice.automatic, !want.columns);
    for (int k = 0; k <= spectrel::max_channels; ++k) {
        EXPECT_EQ(got.choice.name[k], want.choice.name[k]) << k;
        if (want.columns && k < got.choice.count && want.choice.name[k].empty()) {
            const int asked = got.choice.time ? (k == 0 ? want.tcol : want.acols[static_cast<std::size_t>(k - 1)])
                                              : want.acols[static_cast<std::size_t>(k)];
            EXPECT_EQ(got.choice.number[k], asked) << k;
        }
    }
}

struct run_case {
    args a;
    // What differs from the default options.
    std::function<void(options&)> set;
};

// The cases of a valid run, each checked against the default options with
// its own changes applied.
const std::vector<run_case>& run_cases()
{
    static const std::vector<run_case> cases = {
        // The defaults: Hann window, mean removed, pairs, a count first (and
        // the rest as ValidCommandsGiveTheirOptions checks).
        {{"rec.txt"}, [](options& o) { o.inputs = {"rec.txt"}; }},
        // What the default segment must reach, the bounds' level, the
        // convention, the format and the unit.
        {{"--dof", "60", "--confidence", "0.95", "--convention", "standard", "--format", "csv", "--unit", "G",
          "rec.txt"},
         [](options& o) {
             o.dof = 60;
             o.confidence = 0.95;
             o.conv = convention::standard;
             o.csv = true;
             o.unit = "G";
             o.inputs = {"rec.txt"};
         }},
        {{"--dof=2.5", "--confidence=.5", "--format=csv", "--unit=m/s^2", "-n", "64", "rec.txt"},
         [](options& o) {
             o.dof = 2.5;
             o.confidence = 0.5;
             o.csv = true;
             o.unit = "m/s^2";
             o.n = 64;
             o.one_pass = true;
             o.inputs = {"rec.txt"};
         }},
        // A level near either end, a name of any bytes, an abbreviated
        // long option.
        {{"--confidence", "1e-3", "--unit", "\xc2\xb5m \"x\"", "--conv=standard", "rec.txt"},
         [](options& o) {
             o.confidence = 0.001;
             o.unit = "\xc2\xb5m \"x\"";
             o.conv = convention::standard;
             o.inputs = {"rec.txt"};
         }},
        {{"--confidence", "0.9999", "--dof", "1e4", "rec.txt"},
         [](options& o) {
             o.confidence = 0.9999;
             o.dof = 10000;
             o.inputs = {"rec.txt"};
         }},
        // The last of each wins.
        {{"--format", "csv", "--format", "psd", "--convention", "standard", "--convention", "classic", "--unit", "G",
          "--unit", "N", "--dof", "7", "--dof", "120", "rec.txt"},
         [](options& o) {
             o.unit = "N";
             o.inputs = {"rec.txt"};
         }},
        // A profile with its tolerances, bands, octave bands in a file of
        // their own, a gain and an integral.
        {{"--profile", "p.txt", "--tol", "+2,-4.5", "--rms-tol", "5", "--band", "0:65", "--band", "65:3e2",
          "--octave", "12", "--octave-file", "o.csv", "--gain", "9.80665", "--integrate", "2", "rec.txt"},
         [](options& o) {
             o.profile = "p.txt";
             o.tol_up = 2;
             o.tol_down = 4.5;
             o.rms_tol = 5;
             o.bands = {{0, 65}, {65, 300}};
             o.octave = 12;
             o.octave_file = "o.csv";
             o.gain = 9.80665;
             o.integrate = 2;
             o.inputs = {"rec.txt"};
         }},
        // The profile's edge lines judged, or listed (the last wins).
        {{"--profile", "p.txt", "--edge-lines", "judge", "rec.txt"},
         [](options& o) {
             o.profile = "p.txt";
             o.judge_edges = true;
             o.inputs = {"rec.txt"};
         }},
        {{"--profile", "p.txt", "--edge-lines=judge", "--edge-lines", "list", "rec.txt"},
         [](options& o) {
             o.profile = "p.txt";
             o.inputs = {"rec.txt"};
         }},
        // One tolerance for both sides; the last --tol, --octave,
        // --integrate and --gain win; --band adds up.
        {{"--profile=p.txt", "--tol", "+1,-1", "--tol", "2", "--octave=1", "--octave", "6", "--integrate=2",
          "--integrate", "1", "--gain", "2", "--gain", "0.5", "--band", "1.5:2", "--band=1.5:2", "rec.txt"},
         [](options& o) {
             o.profile = "p.txt";
             o.tol_up = 2;
             o.tol_down = 2;
             o.octave = 6;
             o.integrate = 1;
             o.gain = 0.5;
             o.bands = {{1.5, 2}, {1.5, 2}};
             o.inputs = {"rec.txt"};
         }},
        // Several columns: the octave file's name with {col}; from
        // standard input with its own name.
        {{"--octave", "3", "--format", "csv", "-c", "1,2,3", "--octave-file", "{col}.oct", "tri.csv"},
         [](options& o) {
             o.octave = 3;
             o.csv = true;
             o.columns = true;
             o.tcol = 1;
             o.acols = {2, 3};
             o.octave_file = "{col}.oct";
             o.inputs = {"tri.csv"};
         }},
        {{"--octave", "3", "--format", "csv", "--octave-file", "o.csv", "-n", "16", "-o", "x.csv", "-"},
         [](options& o) {
             o.octave = 3;
             o.csv = true;
             o.octave_file = "o.csv";
             o.n = 16;
             o.one_pass = true;
             o.have_output = true;
             o.output = "x.csv";
             o.inputs = {"-"};
         }},
        // A segment size given: one pass.
        {{"-n", "16", "rec.txt"},
         [](options& o) {
             o.n = 16;
             o.one_pass = true;
             o.inputs = {"rec.txt"};
         }},
        {{"--segment=65536", "rec.txt"},
         [](options& o) {
             o.n = 65536;
             o.one_pass = true;
             o.inputs = {"rec.txt"};
         }},
        {{"-n2", "a.txt", "b.txt"},
         [](options& o) {
             o.n = 2;
             o.one_pass = true;
             o.inputs = {"a.txt", "b.txt"};
         }},
        // Options may follow the inputs; the inputs keep their order.
        {{"b.txt", "-n", "8", "a.txt", "-q"},
         [](options& o) {
             o.n = 8;
             o.one_pass = true;
             o.quiet = true;
             o.inputs = {"b.txt", "a.txt"};
         }},
        // After "--" everything is an input.
        {{"-n", "4", "--", "-n", "-w"},
         [](options& o) {
             o.n = 4;
             o.one_pass = true;
             o.inputs = {"-n", "-w"};
         }},
        // --df alone needs the record's dt: a count first.
        {{"--df", "1.5", "rec.txt"},
         [](options& o) {
             o.df_hz = 1.5;
             o.inputs = {"rec.txt"};
         }},
        // --df with --rate knows dt before reading.
        {{"-c", "2", "--rate", "5000", "--df", "2e-1", "amp.txt"},
         [](options& o) {
             o.columns = true;
             o.tcol = 0;
             o.acols = {2};
             o.rate = 5000;
             o.df_hz = 0.2;
             o.one_pass = true;
             o.inputs = {"amp.txt"};
         }},
        {{"--no-mean", "-w", "rect", "-o", "out.psd", "rec.txt"},
         [](options& o) {
             o.mean = false;
             o.hann = false;
             o.have_output = true;
             o.output = "out.psd";
             o.inputs = {"rec.txt"};
         }},
        // The last of --mean / --no-mean and of -w wins.
        {{"--no-mean", "--mean", "--window=rect", "-whann", "rec.txt"}, [](options& o) { o.inputs = {"rec.txt"}; }},
        {{"--columns", "1,3", "data.csv"},
         [](options& o) {
             o.columns = true;
             o.tcol = 1;
             o.acols = {3};
             o.inputs = {"data.csv"};
         }},
        // Columns in any order.
        // Columns by the header's names, a quoted one holding commas, and
        // numbers among them; the checks' options.
        {{"-c", "time,\"Accel X, g\",3", "--stop-at-text", "--allow-gaps", "data.csv"},
         [](options& o) {
             o.columns = true;
             o.tcol = 0;
             o.acols = {0, 3};
             o.choice.name[0] = "time";
             o.choice.name[1] = "Accel X, g";
             o.stop_at_text = true;
             o.allow_gaps = true;
             o.inputs = {"data.csv"};
         }},
        // A rate with a time column: the times are the rate's; a rate
        // without -c.
        {{"-c", "1,2", "--rate", "100", "data.csv"},
         [](options& o) {
             o.columns = true;
             o.tcol = 1;
             o.acols = {2};
             o.rate = 100;
             o.inputs = {"data.csv"};
         }},
        {{"--rate", "1e-3", "data.csv"},
         [](options& o) {
             o.rate = 1e-3;
             o.inputs = {"data.csv"};
         }},
        {{"-c", "4,1", "data.csv"},
         [](options& o) {
             o.columns = true;
             o.tcol = 4;
             o.acols = {1};
             o.inputs = {"data.csv"};
         }},
        // Several amplitude columns, names with {col}.
        {{"-c", "1,2,3,4", "-o", "p/{col}.psd", "--stats", "s-{col}.csv", "--json", "tri.csv"},
         [](options& o) {
             o.columns = true;
             o.tcol = 1;
             o.acols = {2, 3, 4};
             o.have_output = true;
             o.output = "p/{col}.psd";
             o.stats = "s-{col}.csv";
             o.json = true;
             o.inputs = {"tri.csv"};
         }},
        // Eight amplitude columns, the most.
        {{"-c", "9,8,7,6,5,4,3,2,1", "-n", "32", "-o", "{col}.psd", "wide.csv"},
         [](options& o) {
             o.n = 32;
             o.one_pass = true;
             o.columns = true;
             o.tcol = 9;
             o.acols = {8, 7, 6, 5, 4, 3, 2, 1};
             o.have_output = true;
             o.output = "{col}.psd";
             o.inputs = {"wide.csv"};
         }},
        // --table writes no PSD: several columns need no {col}, and the
        // record is counted even with -n.
        {{"--table", "-n", "16", "-c", "1,2,3", "-o", "x.psd", "tri.csv"},
         [](options& o) {
             o.table = true;
             o.n = 16;
             o.columns = true;
             o.tcol = 1;
             o.acols = {2, 3};
             o.have_output = true;
             o.output = "x.psd";
             o.inputs = {"tri.csv"};
         }},
        {{"--table", "-"},
         [](options& o) {
             o.table = true;
             o.inputs = {"-"};
         }},
        // Standard input, with its output and a known segment size.
        {{"-n", "16", "-o", "-", "-"},
         [](options& o) {
             o.n = 16;
             o.one_pass = true;
             o.have_output = true;
             o.output = "-";
             o.inputs = {"-"};
         }},
        {{"-c1", "--rate=100", "--df", "3", "-o", "o.psd", "-"},
         [](options& o) {
             o.columns = true;
             o.tcol = 0;
             o.acols = {1};
             o.rate = 100;
             o.df_hz = 3;
             o.one_pass = true;
             o.have_output = true;
             o.output = "o.psd";
             o.inputs = {"-"};
         }},
        {{"--json", "-q", "--stats", "s.csv", "rec.txt"},
         [](options& o) {
             o.json = true;
             o.quiet = true;
             o.stats = "s.csv";
             o.inputs = {"rec.txt"};
         }},
    };
    return cases;
}

}  // namespace

TEST(Options, ValidCommandsGiveTheirOptions)
{
    for (const auto& cs : run_cases()) {
        SCOPED_TRACE(joined(cs.a));
        const parsed p = parse_args(cs.a);
        ASSERT_EQ(p.action, parsed::what::run) << p.error;
        EXPECT_EQ(p.error, "");
        options want;
        cs.set(want);
        expect_options(p.o, want);
    }
    // The defaults the cases above start from: 120 degrees of freedom, 90 %
    // bounds, the classic convention, the PSD file, no unit's name.
    const options o = parse_args({"rec.txt"}).o;
    EXPECT_EQ(o.dof, 120.0);
    EXPECT_EQ(o.confidence, 0.9);
    EXPECT_EQ(o.conv, convention::classic);
    EXPECT_FALSE(o.csv);
    EXPECT_EQ(o.unit, "");
    // No profile, +/-3 dB and 10 % when there is one, no bands, no gain,
    // no integral.
    EXPECT_EQ(o.profile, "");
    EXPECT_EQ(o.tol_up, 3.0);
    EXPECT_EQ(o.tol_down, 3.0);
    EXPECT_EQ(o.rms_tol, 10.0);
    EXPECT_FALSE(o.judge_edges);   // edge lines listed, not judged
    EXPECT_TRUE(o.bands.empty());
    EXPECT_EQ(o.octave, 0);
    EXPECT_EQ(o.gain, 1.0);
    EXPECT_EQ(o.integrate, 0);
}

// --help and --version win over whatever follows them (a missing INPUT, a
// wrong option), not over a mistake before them.
TEST(Options, HelpAndVersionAsSoonAsTheyAreMet)
{
    struct c {
        args a;
        parsed::what action;
    };
    const std::vector<c> cases = {
        {{"--help"}, parsed::what::help},
        {{"-h", "rec.txt"}, parsed::what::help},
        {{"--help", "-n", "3", "--bogus"}, parsed::what::help},
        {{"-qh"}, parsed::what::help},
        {{"--version"}, parsed::what::version},
        {{"-V", "-n", "3"}, parsed::what::version},
        {{"--version", "--help"}, parsed::what::version},
        {{"--help", "--version"}, parsed::what::help},
        {{"-n", "3", "--help"}, parsed::what::usage_error},
        {{"--bogus", "--version"}, parsed::what::usage_error},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a));
        const parsed p = parse_args(cs.a);
        EXPECT_EQ(p.action, cs.action);
        if (cs.action != parsed::what::usage_error) {
            EXPECT_EQ(p.error, "");
        }
    }
}

TEST(Options, EveryUsageErrorHasItsText)
{
    const std::string columns_bad =
        "' is not T,A or A (different column numbers from 1 or header names, at most 8 amplitude columns)";
    const std::string rate_range = "' is out of range: a sample rate from 1e-280 to 1e280 Hz";
    const std::string several_output = "--output: with several amplitude columns the name must hold {col}";
    struct c {
        args a;
        std::string error;
    };
    std::vector<c> cases = {
        {{"-n", "3", "r.txt"}, "-n: '3' is not a power of two from 2 to 65536"},
        {{"-n", "1", "r.txt"}, "-n: '1' is not a power of two from 2 to 65536"},
        {{"-n", "0", "r.txt"}, "-n: '0' is not a power of two from 2 to 65536"},
        {{"-n", "-4", "r.txt"}, "-n: '-4' is not a power of two from 2 to 65536"},
        {{"-n", "131072", "r.txt"}, "-n: '131072' is not a power of two from 2 to 65536"},
        {{"-n", "16x", "r.txt"}, "-n: '16x' is not a power of two from 2 to 65536"},
        {{"-n", "99999999999999999999", "r.txt"}, "-n: '99999999999999999999' is not a power of two from 2 to 65536"},
        // Numbers that are 256 once cut to 32 bits.
        {{"-n", "-4294967040", "r.txt"}, "-n: '-4294967040' is not a power of two from 2 to 65536"},
        {{"-n", "4294967552", "r.txt"}, "-n: '4294967552' is not a power of two from 2 to 65536"},
        {{"-c", "4294967297,2", "r.txt"}, "--columns: '4294967297,2" + columns_bad},
        {{"--segment=", "r.txt"}, "-n: '' is not a power of two from 2 to 65536"},
        {{"-n"}, "option '-n' needs a value"},
        {{"r.txt", "--df"}, "option '--df' needs a value"},
        {{"r.txt", "-o"}, "option '-o' needs a value"},
        {{"--df", "0", "r.txt"}, "--df: '0' is not a positive number of hertz"},
        {{"--df", "-1", "r.txt"}, "--df: '-1' is not a positive number of hertz"},
        {{"--df", "nan", "r.txt"}, "--df: 'nan' is not a positive number of hertz"},
        {{"--df", "inf", "r.txt"}, "--df: 'inf' is not a positive number of hertz"},
        {{"--df", "2Hz", "r.txt"}, "--df: '2Hz' is not a positive number of hertz"},
        {{"-w", "hann2", "r.txt"}, "--window: 'hann2' is neither hann nor rect"},
        {{"--window", "Hann", "r.txt"}, "--window: 'Hann' is neither hann nor rect"},
        {{"-o", "", "r.txt"}, "--output: the name is empty"},
        {{"--stats=", "r.txt"}, "--stats: the name is empty"},
        {{"-c", "1", "--rate", "0", "r.txt"}, "--rate: '0' is not a positive number of hertz"},
        {{"-c", "1", "--rate", "fast", "r.txt"}, "--rate: 'fast' is not a positive number of hertz"},
        {{"--bogus", "r.txt"}, "unknown option '--bogus'"},
        {{"-x", "r.txt"}, "unknown option '-x'"},
        // A short option inside a group is named by its letter.
        {{"-xq", "r.txt"}, "unknown option '-x'"},
        {{"-qx", "r.txt"}, "unknown option '-x'"},
        {{"-qn"}, "option '-n' needs a value"},
        {{"--json=1", "r.txt"}, "option '--json' takes no value"},
        {{"--s", "1", "r.txt"}, "option '--s' is ambiguous: --segment, --skip-text, --spectrogram, --srs, --srs-band, --srs-both, --srs-combine, --srs-event, --srs-event-keep, --srs-event-noise, --srs-event-threshold, --srs-frequencies, --srs-octave, --srs-output, --srs-profile, --srs-start, --srs-tol, --srs-type, --start, --stats, --stop-at-text"},
        {{}, "no INPUT given"},
        {{"-q", "-n", "16"}, "no INPUT given"},
        {{"-n", "16", "--df", "3", "r.txt"}, "-n and --df both choose the segment; give one"},
        {{"-o", "o.psd", "a.txt", "b.txt"}, "--output takes one INPUT"},
        {{"--stats", "s.csv", "a.txt", "b.txt"}, "--stats takes one INPUT"},
        {{"--json", "-o", "-", "r.txt"}, "--json and --output - would both write to standard output"},
        {{"-c", "0,2", "r.txt"}, "--columns: '0,2" + columns_bad},
        {{"-c", "2,2", "r.txt"}, "--columns: '2,2" + columns_bad},
        {{"-c", "1,\"x", "r.txt"}, "--columns: '1,\"x" + columns_bad},
        {{"-c", "1,\"x\"y", "r.txt"}, "--columns: '1,\"x\"y" + columns_bad},
        {{"-c", "1,\"\"", "r.txt"}, "--columns: '1,\"\"" + columns_bad},
        {{"-c", "x,\"x\"", "r.txt"}, "--columns: 'x,\"x\"" + columns_bad},
        {{"-c", "t,a,a", "r.txt"}, "--columns: 't,a,a" + columns_bad},
        {{"-c", "1,", "r.txt"}, "--columns: '1," + columns_bad},
        {{"-c", ",2", "r.txt"}, "--columns: ',2" + columns_bad},
        {{"-c", "", "r.txt"}, "--columns: '" + columns_bad},
        {{"-c", "1,2,3,4,5,6,7,8,9,10", "r.txt"}, "--columns: '1,2,3,4,5,6,7,8,9,10" + columns_bad},
        {{"-c", "2", "r.txt"}, "--columns A (no time column) needs --rate HZ"},
        {{"--rate", "1e-310", "r.txt"}, "--rate: '1e-310" + rate_range},
        {{"-c", "1", "--rate", "1e281", "r.txt"}, "--rate: '1e281" + rate_range},
        {{"-c", "1,2,3", "-o", "out.psd", "r.txt"}, several_output},
        {{"-c", "1,2,3", "-o", "-", "r.txt"}, several_output},
        {{"-c", "1,2,3", "--stats", "s.csv", "r.txt"},
         "--stats: with several amplitude columns the name must hold {col}"},
        {{"-n", "16", "-o", "o.psd", "-", "a.txt"}, "--output takes one INPUT"},
        {{"--dof", "0", "r.txt"}, "--dof: '0' is not a positive number"},
        {{"--dof", "-5", "r.txt"}, "--dof: '-5' is not a positive number"},
        {{"--dof", "inf", "r.txt"}, "--dof: 'inf' is not a positive number"},
        {{"--dof", "nan", "r.txt"}, "--dof: 'nan' is not a positive number"},
        {{"--dof", "120dof", "r.txt"}, "--dof: '120dof' is not a positive number"},
        {{"--dof=", "r.txt"}, "--dof: '' is not a positive number"},
        {{"r.txt", "--dof"}, "option '--dof' needs a value"},
        {{"--confidence", "1", "r.txt"}, "--confidence: '1' is not a level between 0 and 1"},
        {{"--confidence", "0", "r.txt"}, "--confidence: '0' is not a level between 0 and 1"},
        {{"--confidence", "1.0", "r.txt"}, "--confidence: '1.0' is not a level between 0 and 1"},
        {{"--confidence", "90", "r.txt"}, "--confidence: '90' is not a level between 0 and 1"},
        {{"--confidence", "-0.9", "r.txt"}, "--confidence: '-0.9' is not a level between 0 and 1"},
        {{"--confidence", "90%", "r.txt"}, "--confidence: '90%' is not a level between 0 and 1"},
        {{"--confidence", "nan", "r.txt"}, "--confidence: 'nan' is not a level between 0 and 1"},
        {{"--convention", "x", "r.txt"}, "--convention: 'x' is neither classic nor standard"},
        {{"--convention", "Standard", "r.txt"}, "--convention: 'Standard' is neither classic nor standard"},
        {{"--convention=", "r.txt"}, "--convention: '' is neither classic nor standard"},
        {{"--format", "x", "r.txt"}, "--format: 'x' is neither psd nor csv"},
        {{"--format", "CSV", "r.txt"}, "--format: 'CSV' is neither psd nor csv"},
        {{"--format", "json", "r.txt"}, "--format: 'json' is neither psd nor csv"},
        {{"--unit", "", "r.txt"}, "--unit: the name is empty"},
        {{"--unit=", "r.txt"}, "--unit: the name is empty"},
        // A unit is printed on one line of the summary and the csv head.
        {{"--unit", "m\nX", "r.txt"},
         "--unit: the name holds a control character (\\x0A); a unit is one line of printable text"},
        {{"--unit", "m/s^2\r", "r.txt"},
         "--unit: the name holds a control character (\\x0D); a unit is one line of printable text"},
        {{"--unit", "\tg", "r.txt"},
         "--unit: the name holds a control character (\\x09); a unit is one line of printable text"},
        {{"--unit", "g\x7f", "r.txt"},
         "--unit: the name holds a control character (\\x7F); a unit is one line of printable text"},
        {{"--stats", "-", "r.txt"}, "--stats: '-' would be standard output; the statistics go to a file"},
        {{"r.txt", "--unit"}, "option '--unit' needs a value"},
        {{"--con", "standard", "r.txt"}, "option '--con' is ambiguous: --confidence, --convention"},
        {{"--d", "3", "r.txt"}, "option '--d' is ambiguous: --decimal-comma, --df, --dof"},
        {{"-n", "16", "-", "a.txt"}, "standard input ('-') is the only INPUT of a run"},
        {{"--table", "a.txt", "-"}, "standard input ('-') is the only INPUT of a run"},
        {{"-n", "16", "-"}, "standard input ('-') needs --output FILE"},
        {{"-o", "o.psd", "-"}, "standard input ('-') is read once: give -n N (or --df HZ with --rate HZ)"},
        {{"--df", "3", "-o", "o.psd", "-"},
         "standard input ('-') is read once: give -n N (or --df HZ with --rate HZ)"},
        {{"--profile", "", "r.txt"}, "--profile: the name is empty"},
        {{"--tol", "3", "r.txt"}, "--tol goes with --profile FILE"},
        {{"--rms-tol", "5", "r.txt"}, "--rms-tol goes with --profile FILE"},
        {{"--profile", "p", "--rms-tol", "0", "r.txt"}, "--rms-tol: '0' is not a positive percentage"},
        {{"--profile", "p", "--rms-tol", "10%", "r.txt"}, "--rms-tol: '10%' is not a positive percentage"},
        {{"--edge-lines", "judge", "r.txt"}, "--edge-lines goes with --profile FILE"},
        {{"--profile", "p", "--edge-lines", "skip", "r.txt"}, "--edge-lines: 'skip' is neither list nor judge"},
        {{"--profile", "p", "--edge-lines", "", "r.txt"}, "--edge-lines: '' is neither list nor judge"},
        {{"--octave-file", "o.csv", "r.txt"}, "--octave-file goes with --octave B"},
        {{"--octave", "3", "--octave-file=", "r.txt"}, "--octave-file: the name is empty"},
        {{"--octave", "3", "--octave-file", "-", "r.txt"},
         "--octave-file: '-' would be standard output; the bands go to a file"},
        {{"--octave", "3", "--octave-file", "o.csv", "a.txt", "b.txt"}, "--octave-file takes one INPUT"},
        {{"--octave", "3", "--octave-file", "o.csv", "-c", "1,2,3", "r.txt"},
         "--octave-file: with several amplitude columns the name must hold {col}"},
        {{"--octave", "3", "--format", "csv", "-n", "16", "-o", "x.csv", "-"},
         "standard input ('-') needs --octave-file FILE for its octave bands in csv"},
        {{"--oct", "3", "r.txt"}, "option '--oct' is ambiguous: --octave, --octave-file"},
        // The first mistake met is the one told.
        {{"-w", "x", "-n", "3", "r.txt"}, "--window: 'x' is neither hann nor rect"},
        {{"-n", "3", "-w", "x", "r.txt"}, "-n: '3' is not a power of two from 2 to 65536"},
    };
    // The values each option refuses, with its message.
    struct refused {
        std::string option;
        std::vector<std::string> values;
        std::string says;
    };
    const std::vector<refused> values = {
        {"--tol",
         {"0", "-3", "+3", "3,-6", "+3,6", "+3,-", "+,-3", "+-3,-3", "+3,--3", "+3,-0", "x", "", "+3,-6,-1", "inf"},
         "is not DB or +UP,-DOWN (positive numbers of decibels)"},
        {"--band", {"65", "300:65", "65:65", "-1:5", "a:b", ":5", "5:", "0:0", "1:inf", "nan:5", "1:2:3", ""},
         "is not F1:F2 (hertz, F1 below F2)"},
        // (3, 1 and 12 once cut to 32 bits among them.)
        {"--octave",
         {"2", "24", "0", "-3", "3x", "", "1.0", "99999999999999999999", "-4294967293", "4294967297", "-4294967284"},
         "is not 1, 3, 6 or 12"},
        {"--gain", {"0", "-1", "nan", "inf", "1e999", "2x", ""}, "is not a positive number"},
        {"--integrate", {"0", "3", "1.0", "01", "", "-1"}, "is neither 1 nor 2"},
        // Numbers are decimal: strtod's hex, infinities, nan and blanks are not taken.
        {"--overlap", {"0x10", "0X1p4", "inf", "nan", "infinity", " 5", "5 ", "1e", ".", "-", "+.e1"},
         "is not a percent from 0 to 95"},
        {"--start", {"0x10", "-0x1", "inf", "-inf", "nan", "1e+", " 1"}, "is not a time in seconds"},
        {"--end", {"0x10", "nan(1)", "INF"}, "is not a time in seconds"},
        {"--df", {"0x1p-2", "0x10", "  2"}, "is not a positive number of hertz"},
        {"--band", {"0x1:5", "1:0x20", "inf:5"}, "is not F1:F2 (hertz, F1 below F2)"},
        {"--gain", {"0x1", "0x1.8p1"}, "is not a positive number"},
    };
    for (const auto& v : values)
        for (const auto& x : v.values) {
            args a = {v.option + "=" + x, "r.txt"};
            if (v.option == "--tol") a.insert(a.begin(), {"--profile", "p.txt"});
            cases.push_back({a, v.option + ": '" + x + "' " + v.says});
        }
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a));
        const parsed p = parse_args(cs.a);
        EXPECT_EQ(p.action, parsed::what::usage_error);
        EXPECT_EQ(p.error, cs.error);
    }
}

// The checks across options run in a fixed order once every option is
// read: a command that breaks several is told the first of them, whatever
// the order of its options.
TEST(Options, ChecksAcrossOptionsTellTheFirstBroken)
{
    struct c {
        args a;
        std::string error;
    };
    const std::vector<c> cases = {
        {{"-n", "16", "--df", "3"}, "no INPUT given"},
        {{"--fmin", "2", "--tol", "3", "r.txt"}, "--tol goes with --profile FILE"},
        {{"--at-gaps", "split", "--allow-gaps", "--skip-text", "--stop-at-text", "r.txt"},
         "--at-gaps split and --allow-gaps: choose one"},
        {{"--max-hold", "--spectrogram", "a.csv", "a", "b"},
         "--max-hold: the max hold is a column of --format csv and figures of --json; give one"},
        {{"--json", "-o", "-", "--octave-file", "o.csv", "r.txt"}, "--octave-file goes with --octave B"},
        {{"--table", "-c", "1,2,3", "-o", "x.psd", "--cross", "1,2", "--convention", "standard", "-"},
         "--cross and --table: the table analyses nothing"},
        // The columns before the raw record's checks, those before the
        // names per column, and those before standard input's.
        {{"-c", "2", "--raw", "f32le", "r.txt"}, "--columns A (no time column) needs --rate HZ"},
        {{"--raw", "f32le", "-c", "1,2", "r.txt"}, "--raw TYPE needs the sample rate: --rate HZ"},
        {{"--pick", "3", "-c", "1", "--raw", "s16le", "--rate", "8", "--channels", "2", "r.txt"},
         "--raw: a raw record has channels, not columns: choose them with --pick"},
        {{"--raw", "s16le", "--rate", "8", "--channels", "2", "--pick", "3", "r.txt"},
         "--pick: there is no channel 3 in 2 --channels"},
        {{"--decimal-comma", "--raw", "s16le", "--rate", "8", "r.bin"},
         "--decimal-comma is for text records; --raw reads binary samples"},
        {{"--raw", "s16le", "--rate", "8", "--channels", "12", "--offset", "4", "r.txt"},
         "--channels 12: at most 8 channels are read at once: choose them with --pick"},
        {{"-c", "1,2,3", "-o", "x.psd", "--stats", "s.csv", "--spectrogram", "g.csv", "r.txt"},
         "--output: with several amplitude columns the name must hold {col}"},
        {{"-c", "1,2,3", "-o", "x.psd", "-"}, "--output: with several amplitude columns the name must hold {col}"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a));
        const parsed p = parse_args(cs.a);
        EXPECT_EQ(p.action, parsed::what::usage_error);
        EXPECT_EQ(p.error, cs.error);
    }
}

// The parser keeps nothing from one call to the next: not getopt's place in
// the arguments (the end of the last call's, or the middle of a cluster of
// short options) nor any option's value.
TEST(Options, ParsesOneAfterAnotherAreIndependent)
{
    const args run = {"-n", "16", "-w", "rect", "rec.txt"};
    const parsed first = parse_args(run);
    ASSERT_EQ(first.action, parsed::what::run) << first.error;
    const parsed again = parse_args(run);
    ASSERT_EQ(again.action, parsed::what::run) << again.error;
    expect_options(again.o, first.o);
    EXPECT_EQ(again.o.inputs, args{"rec.txt"});

    // Help in the middle of "-hq" stops with 'q' still to come; an error
    // stops with the rest of the arguments unread.
    const std::vector<args> stops = {{"-hq", "--no-mean"}, {"-Vw", "rect"}, {"-n", "3", "-o", "x.psd", "--json"}};
    for (const auto& s : stops) {
        SCOPED_TRACE(joined(s));
        EXPECT_NE(parse_args(s).action, parsed::what::run);
        for (const auto& cs : run_cases()) {
            SCOPED_TRACE(joined(cs.a));
            const parsed p = parse_args(cs.a);
            ASSERT_EQ(p.action, parsed::what::run) << p.error;
            options want;
            cs.set(want);
            expect_options(p.o, want);
            // And straight after a stop again, so each run case follows one.
            parse_args(s);
        }
    }
}

namespace {

const std::string page_list_begin =
    ".\\\" The option list: an entry per row of the option table (src/cli/option_table.cpp), in its order.\n";
const std::string page_list_end = ".\\\" The end of the option list.\n";
const std::string md_list_begin =
    "<!-- The option list: an entry per row of the option table (src/cli/option_table.cpp), in its order. -->\n";
const std::string md_list_end = "<!-- The end of the option list. -->\n";

// The text between two marker lines of a file of the source tree, which
// must hold each once, in that order.
std::string between_markers(const std::string& file, const std::string& begin, const std::string& end)
{
    const std::string text = testsupport::read_file(SPECTREL_SOURCE_DIR "/" + file);
    const std::size_t b = text.find(begin);
    const std::size_t e = text.find(end);
    EXPECT_NE(b, std::string::npos) << file;
    EXPECT_NE(e, std::string::npos) << file;
    EXPECT_EQ(text.find(begin, b + 1), std::string::npos) << file;
    if (b == std::string::npos || e == std::string::npos || e < b) {
        ADD_FAILURE() << file << ": its option list's markers";
        return {};
    }
    return text.substr(b + begin.size(), e - b - begin.size());
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> v;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        v.push_back(text.substr(at, end - at));
    return v;
}

// The left column of each entry of --help's option list: "-n, --segment N".
std::vector<std::string> help_entries()
{
    const std::string help = spectrel::cli::usage_text();
    const std::size_t b = help.find("Options:\n");
    const std::size_t e = help.find("\n\n", b);
    std::vector<std::string> v;
    for (const std::string& l : lines_of(help.substr(b + 9, e + 1 - b - 9))) {
        if (l.compare(0, 24, std::string(24, ' ')) == 0) continue;   // the help's next lines
        const std::size_t start = l.find_first_not_of(' ');
        v.push_back(l.substr(start, l.find("  ", start) - start));
    }
    return v;
}

// An entry's heading in the manual page: the options bold, the values
// italic, each '-' as \-; a comma after a name stays roman.
std::string troff_heading(const std::string& synopsis)
{
    std::string t;
    std::size_t at = 0;
    while (at < synopsis.size()) {
        const std::size_t end = std::min(synopsis.find(' ', at), synopsis.size());
        std::string word = synopsis.substr(at, end - at);
        const bool comma = word.back() == ',' && word[0] == '-';
        if (comma) word.pop_back();
        std::string troff;
        for (const char ch : word) troff += ch == '-' ? std::string("\\-") : std::string(1, ch);
        t += (t.empty() ? "" : " ") + std::string(word[0] == '-' ? "\\fB" : "\\fI") + troff + "\\fP" +
             (comma ? "," : "");
        at = end + 1;
    }
    return t;
}

}  // namespace

// Every option of the table is told of in --help and in the option lists of
// both manuals (the manual page and doc/manual.md): one entry in the table
// is one option everywhere, and an option added there without its entry in
// the manuals fails here.
TEST(OptionTable, EveryOptionInHelpAndBothManuals)
{
    const std::string help = spectrel::cli::usage_text();
    const std::string listed = between_markers("doc/spectrel.1.in", page_list_begin, page_list_end);
    const std::string md = between_markers("doc/manual.md", md_list_begin, md_list_end);
    const auto names = spectrel::cli::option_names();
    EXPECT_GE(names.size(), 30u);
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        std::string troff;
        for (const char ch : "--" + n) troff += ch == '-' ? std::string("\\-") : std::string(1, ch);
        EXPECT_NE(help.find("--" + n), std::string::npos);
        // A heading of each manual's list names it.
        EXPECT_NE(listed.find("\\fB" + troff + "\\fP"), std::string::npos);
        bool in_md = false;
        for (const std::string& l : lines_of(md))
            if (l.compare(0, 5, "### `") == 0)
                for (const std::string& w : {" --" + n + " ", " --" + n + "`", "`--" + n + " ", "`--" + n + "`"})
                    in_md = in_md || l.find(w) != std::string::npos;
        EXPECT_TRUE(in_md);
    }
}

// The option lists of --help, of the manual page and of doc/manual.md are the
// table's: the same entries, in the same order, with the same names and
// value names; an entry that shares the next one's text (--start with
// --end) is a .TQ in the page.
TEST(OptionTable, ListsOfHelpAndBothManualsAreTheTables)
{
    const auto table = spectrel::cli::option_list();
    ASSERT_GE(table.size(), 30u);
    std::vector<std::string> want;
    for (const auto& e : table) want.push_back(e.synopsis);
    EXPECT_EQ(help_entries(), want);

    const std::string listed = between_markers("doc/spectrel.1.in", page_list_begin, page_list_end);
    std::vector<std::string> page;
    std::vector<std::string> page_want;
    const auto l = lines_of(listed);
    for (std::size_t k = 0; k + 1 < l.size(); ++k)
        if (l[k] == ".TP" || l[k] == ".TQ") page.push_back(l[k] + "\n" + l[k + 1]);
    for (std::size_t k = 0; k < table.size(); ++k)
        page_want.push_back(std::string(k > 0 && table[k - 1].joined ? ".TQ" : ".TP") + "\n" +
                            troff_heading(table[k].synopsis));
    EXPECT_EQ(page, page_want);

    std::vector<std::string> md;
    for (const std::string& line : lines_of(between_markers("doc/manual.md", md_list_begin, md_list_end)))
        if (line.compare(0, 4, "### ") == 0) md.push_back(line);
    std::vector<std::string> md_want;
    for (const auto& e : table) md_want.push_back("### `" + e.synopsis + "`");
    EXPECT_EQ(md, md_want);
}

// The manual page's option list: every entry a .TP (or .TQ) with its names
// and a paragraph.
TEST(OptionTable, ManualPageListHasItsParagraphs)
{
    const std::string listed = between_markers("doc/spectrel.1.in", page_list_begin, page_list_end);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.compare(0, 4, ".TP\n"), 0);
    // Each heading is followed by its paragraph, or by .TQ and the next
    // heading (--start and --end share one).
    EXPECT_NE(listed.find(".TP\n\\fB\\-\\-start\\fP \\fIT\\fP\n.TQ\n\\fB\\-\\-end\\fP \\fIT\\fP\nAnalyse only"),
              std::string::npos);
    EXPECT_NE(listed.find(".TP\n\\fB\\-n\\fP, \\fB\\-\\-segment\\fP \\fIN\\fP\nSamples per segment"), std::string::npos);
    EXPECT_NE(listed.find(".TP\n\\fB\\-c\\fP \\fIA\\fP \\fB\\-\\-rate\\fP \\fIHZ\\fP\n"), std::string::npos);
    EXPECT_EQ(listed.find("\n.TP\n.TP\n"), std::string::npos);
    EXPECT_EQ(listed.back(), '\n');
    // And in the Markdown manual, the same entries with the same text.
    const std::string md = between_markers("doc/manual.md", md_list_begin, md_list_end);
    EXPECT_NE(md.find("### `--start T`\n\n### `--end T`\n\nAnalyse only"), std::string::npos);
    EXPECT_NE(md.find("### `-n, --segment N`\n\nSamples per segment"), std::string::npos);
    EXPECT_NE(md.find("### `-c A --rate HZ`\n\nAmplitudes only"), std::string::npos);
}

// An unknown option is told with the long names nearest it, when one is a
// letter or two away: misspelled or missing a letter, two letters swapped,
// with a value after '=', or a long name written with one dash. A name far
// from every option, or a letter that is no short option, gets the message
// alone; an ambiguous prefix still lists what it may mean.
TEST(Options, UnknownOptionsSuggestTheNearestName)
{
    struct c {
        args a;
        std::string error;
    };
    const std::vector<c> cases = {
        {{"--profle", "p.txt", "r.txt"}, "unknown option '--profle'; did you mean '--profile'?"},
        {{"--profiles=p.txt", "r.txt"}, "unknown option '--profiles'; did you mean '--profile'?"},
        {{"--segmnet", "8", "r.txt"}, "unknown option '--segmnet'; did you mean '--segment'?"},
        {{"r.txt", "--quite"}, "unknown option '--quite'; did you mean '--quiet'?"},
        {{"--windwo=rect", "r.txt"}, "unknown option '--windwo'; did you mean '--window'?"},
        {{"--jsn", "r.txt"}, "unknown option '--jsn'; did you mean '--json'?"},
        {{"--nomean", "r.txt"}, "unknown option '--nomean'; did you mean '--no-mean'?"},
        {{"--octave-files", "o.csv", "r.txt"}, "unknown option '--octave-files'; did you mean '--octave-file'?"},
        {{"--dff", "3", "r.txt"}, "unknown option '--dff'; did you mean '--df' or '--dof'?"},
        {{"-json", "r.txt"}, "unknown option '-j'; did you mean '--json'?"},
        {{"r.txt", "-profile", "p.txt"}, "unknown option '-p'; did you mean '--profile'?"},
        // Far from every name.
        {{"--bogus", "r.txt"}, "unknown option '--bogus'"},
        {{"--help-man"}, "unknown option '--help-man'"},
        {{"--frequency", "3", "r.txt"}, "unknown option '--frequency'"},
        {{"--xy", "r.txt"}, "unknown option '--xy'"},
        // A short option: its letter is no word to be near.
        {{"-x", "r.txt"}, "unknown option '-x'"},
        {{"-p", "r.txt"}, "unknown option '-p'"},
        {{"-j", "-json", "r.txt"}, "unknown option '-j'"},
        {{"-qjson", "r.txt"}, "unknown option '-j'"},
        {{"-xq", "r.txt"}, "unknown option '-x'"},
        // Prefixes are what getopt takes; an ambiguous one lists its names.
        {{"--prof", "p.txt", "r.txt"}, ""},
        {{"--st", "r.txt"}, "option '--st' is ambiguous: --start, --stats, --stop-at-text"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a));
        const parsed p = parse_args(cs.a);
        EXPECT_EQ(p.action, cs.error.empty() ? parsed::what::run : parsed::what::usage_error);
        EXPECT_EQ(p.error, cs.error);
    }
}

// --peaks N: a whole number from 1 to 1000.
TEST(OptionTable, Peaks)
{
    EXPECT_EQ(parse_args({"--peaks", "3", "r.txt"}).o.peaks, 3);
    EXPECT_EQ(parse_args({"r.txt"}).o.peaks, 0);
    for (const char* bad : {"0", "1001", "2.5", "x", ""}) {
        const parsed p = parse_args({"--peaks", bad, "r.txt"});
        EXPECT_EQ(p.action, parsed::what::usage_error) << bad;
        EXPECT_EQ(p.error, std::string("--peaks: '") + bad + "' is not a whole number from 1 to 1000");
    }
}
