// Whole runs of the built program's command line: each option, each exit
// status and each error message, the files it leaves, and PSD files compared
// byte for byte with what the console dialogue writes for the same record
// and answers.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace testsupport;

namespace {

using args = std::vector<std::string>;
using snapshot = std::map<std::string, std::string>;

double wave(int q)
{
    return 2.0 * std::sin(0.3 * q) + 0.25 * std::cos(1.1 * q) + 0.1;
}

// count samples 0.01 s apart.
std::string tone(int count)
{
    return record(count, 0.01, wave);
}

std::string joined(const args& a)
{
    std::string s;
    for (const auto& x : a) s += (s.empty() ? "" : " ") + x;
    return s;
}

snapshot take(const std::string& dir)
{
    snapshot s;
    for (const auto& name : list_files(dir)) s[name] = read_file(dir + "/" + name);
    return s;
}

bool has_temporary(const std::string& dir)
{
    for (const auto& name : list_files(dir))
        if (name.find(".spectrel-") != std::string::npos) return true;
    return false;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool starts_with(const std::string& s, const std::string& head)
{
    return s.compare(0, head.size(), head) == 0;
}

bool contains(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}

// The raw text of a number or literal field of a one-line JSON object
// (the program writes no blanks between tokens); empty when absent.
std::string json_field(const std::string& line, const std::string& key)
{
    const std::string k = "\"" + key + "\":";
    const std::size_t at = line.find(k);
    if (at == std::string::npos) return {};
    const std::size_t b = at + k.size();
    const std::size_t e = line.find_first_of(",}", b);
    return line.substr(b, e - b);
}

long json_int(const std::string& line, const std::string& key)
{
    const std::string v = json_field(line, key);
    return v.empty() ? -1 : std::strtol(v.c_str(), nullptr, 10);
}

double json_number(const std::string& line, const std::string& key)
{
    const std::string v = json_field(line, key);
    return v.empty() ? std::nan("") : std::strtod(v.c_str(), nullptr);
}

// The JSON lines without their "dof_note" (which only a run that chose the
// default segment can have).
std::string without_note(std::string json)
{
    const std::string key = ",\"dof_note\":\"";
    for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
        const std::size_t end = json.find('"', at + key.size());
        json.erase(at, end + 1 - at);
    }
    return json;
}

// Each line of json_lines, read as strict UTF-8, parsed by Python's json
// module; per line, its keys joined by commas, then for each of input,
// column, output and error that it holds, "KEY=FORM:BYTES": FORM "str" for a
// JSON string, "bytes" for the {"bytes":BASE64} object (its base64 decoded
// strictly, and its bytes checked not to be UTF-8, which a string would
// carry), BYTES Python's repr() of the exact bytes. Python's own error text
// when a line is not valid JSON or breaks these rules.
cli_result python_json(const std::string& dir, const std::string& json_lines)
{
    const std::string script =
        "import base64,json,sys\n"
        "for l in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
        "    o = json.loads(l)\n"
        "    f = [','.join(o.keys())]\n"
        "    for k in ('input', 'column', 'output', 'error'):\n"
        "        if k not in o: continue\n"
        "        v = o[k]\n"
        "        if isinstance(v, str):\n"
        "            f.append(k + '=str:' + repr(v.encode('utf-8')))\n"
        "            continue\n"
        "        assert isinstance(v, dict) and list(v) == ['bytes'], v\n"
        "        b = base64.b64decode(v['bytes'], validate=True)\n"
        "        try:\n"
        "            b.decode('utf-8')\n"
        "        except UnicodeDecodeError:\n"
        "            f.append(k + '=bytes:' + repr(b))\n"
        "            continue\n"
        "        raise AssertionError('valid UTF-8 in the bytes form: %r' % b)\n"
        "    print(*f)\n";
    return run_program(dir, {"/usr/bin/env", "python3", "-c", script}, json_lines);
}

// The dialogue's answers for one run, then a key at its end.
std::string answers(const std::string& in, const std::string& out, int n, int mean, int window)
{
    return in + " " + out + " " + std::to_string(n) + " " + std::to_string(mean) + " " + std::to_string(window) +
           "\nx\n";
}

// A folder holding rec.txt (1000 samples, dt 0.01 s).
struct recdir {
    tempdir dir;
    recdir() { write_file(dir / "rec.txt", tone(1000)); }
};

const char* const summary_keys =
    "input,output,samples,time_first,time_last,dt,sample_rate,n,df,averages,mean_removal,window,"
    "peak_frequency,peak_psd,rms,dof,confidence,convention,stationarity,unit";

}  // namespace

// Usage errors: status 2, the reason and the pointer to --help on standard
// error, nothing on standard output, and no file written or changed.
TEST(CliUsage, MistakesInTheCommandEndWithStatus2AndWriteNothing)
{
    const std::vector<args> cases = {
        {"--bogus", "rec.txt"},
        {"-x", "rec.txt"},
        {"-n", "3", "rec.txt"},
        {"-n", "131072", "rec.txt"},
        {"-n", "0", "rec.txt"},
        {"-n", "16x", "rec.txt"},
        {"--segment", "1", "rec.txt"},
        {"-n"},
        {"--df", "-1", "rec.txt"},
        {"--df", "0", "rec.txt"},
        {"--df", "nan", "rec.txt"},
        {"-n", "16", "--df", "3", "rec.txt"},
        {"-w", "hann2", "rec.txt"},
        {"--window", "Hann", "rec.txt"},
        {"-o", "out.psd", "rec.txt", "two.txt"},
        {"-o", "", "rec.txt"},
        {"--stats", "s.csv", "rec.txt", "two.txt"},
        {"--json", "-o", "-", "rec.txt"},
        {"-c", "0,2", "rec.txt"},
        {"-c", "2,2", "rec.txt"},
        {"-c", "1,\"x", "rec.txt"},
        {"-c", "2", "rec.txt"},
        {"--rate", "1e-310", "rec.txt"},
        {"-c", "2", "--rate", "-5", "rec.txt"},
        {"--dof", "0", "rec.txt"},
        {"--confidence", "1", "rec.txt"},
        {"--convention", "x", "rec.txt"},
        {"--format", "x", "rec.txt"},
        {"--format", "csv", "--unit", "", "rec.txt"},
        {"--tol", "3", "rec.txt"},
        {"--profile", "p.txt", "--tol", "+3", "rec.txt"},
        {"--octave", "2", "rec.txt"},
        {"--octave-file", "o.csv", "rec.txt"},
        {"--band", "300:65", "rec.txt"},
        {"--integrate", "3", "rec.txt"},
        {"--gain", "0", "rec.txt"},
        {"-q"},
        {"--json", "-n", "16"},
        {"-"},
    };
    for (const auto& a : cases) {
        SCOPED_TRACE(joined(a));
        tempdir d;
        write_file(d / "rec.txt", tone(200));
        write_file(d / "two.txt", tone(200));
        write_file(d / "out.psd", "an earlier result\n");
        const snapshot before = take(d.path());
        const cli_result r = run_cli(d.path(), a);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(starts_with(r.err, "spectrel: ")) << r.err;
        EXPECT_TRUE(contains(r.err, "Try 'spectrel --help'")) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 2u) << r.err;
        EXPECT_EQ(take(d.path()), before);
    }
}

TEST(CliUsage, HelpAndVersionPrintAndEndWithStatus0)
{
    struct c {
        args a;
        std::string head;
        std::string part;
    };
    const std::vector<c> cases = {
        {{"--help"}, "Usage: spectrel ", "--segment N"},
        {{"-h"}, "Usage: spectrel ", "Exit status:"},
        {{"--help", "rec.txt"}, "Usage: spectrel ", "--columns T,A"},
        {{"--help"}, "Usage: spectrel ", "--convention C"},
        {{"--help"}, "Usage: spectrel ", "--profile FILE"},
        {{"--help"}, "Usage: spectrel ", "--integrate I"},
        {{"--help"}, "Usage: spectrel ", "3 when every INPUT gave its PSD and one is out of the profile's\ntolerance"},
        {{"--version"}, "spectrel ", "spectrel "},
        {{"-V", "rec.txt"}, "spectrel ", "spectrel "},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a));
        recdir w;
        const cli_result r = run_cli(w.dir.path(), cs.a);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(starts_with(r.out, cs.head)) << r.out;
        EXPECT_TRUE(contains(r.out, cs.part)) << r.out;
        EXPECT_EQ(list_files(w.dir.path()), std::vector<std::string>{"rec.txt"});
    }
    // The version alone on the first line (scripts read it), then the
    // build's three lines (their values: tests/cli/test_version.py).
    recdir w;
    const cli_result v = run_cli(w.dir.path(), {"--version"});
    const std::vector<std::string> lines = lines_of(v.out);
    ASSERT_EQ(lines.size(), 4u) << v.out;
    EXPECT_TRUE(starts_with(lines[0], "spectrel ") && lines[0].size() > 9) << v.out;
    EXPECT_EQ(lines[0].find(' ', 9), std::string::npos) << v.out;
    EXPECT_TRUE(starts_with(lines[1], "commit: ")) << v.out;
    EXPECT_TRUE(starts_with(lines[2], "compiler: ")) << v.out;
    EXPECT_TRUE(starts_with(lines[3], "instruction set: ")) << v.out;
}

// The segment size each way of choosing it gives, read from --json.
TEST(CliSegment, SizeFromNDfAndTheDefault)
{
    // Steps 1/((n-1) dt) with dt 0.01 s.
    const auto step = [](int n) { return 1.0 / ((n - 1) * 0.01); };
    const auto hz = [](double v) {
        char b[40];
        std::snprintf(b, sizeof b, "%.17g", v);
        return std::string(b);
    };
    struct c {
        int samples;
        args a;
        long n;
    };
    std::vector<c> cases = {
        {1000, {"-n", "64"}, 64},
        {1000, {"--segment", "128"}, 128},
        {1000, {"--segment=16"}, 16},
        {1000, {"-n", "1000000000000000000000"}, -2},   // not a number that fits: usage
        {1000, {"-n", "1024"}, -1},                      // longer than the record
        // The default: the largest segment with 120 degrees of freedom (see
        // CliDof for the count).
        {1000, {}, 16},     // 124 segments of 16: 235 dof; 61 of 32 give 116
        {520, {}, 16},      // 64 segments of 16: 121.4 dof
        {519, {}, 8},       // 63 segments of 16: 119.5 dof
        {100, {}, 8},       // none reaches 120 dof
        {1000, {"--df", hz(step(16))}, 16},
        {1000, {"--df", "3.2"}, 32},
        {1000, {"--df", "0.001"}, 512},   // the largest segment the record holds
        {1000, {"--df", "20"}, 8},
    };
    // At the geometric mean of two neighbours' steps both are equally near
    // on a log scale: the larger segment wins. A little off the middle, the
    // nearer one does.
    for (int n = 8; n <= 256; n *= 2) {
        const double mid = std::sqrt(step(n) * step(2 * n));
        cases.push_back({1000, {"--df", hz(mid)}, 2 * n});
        cases.push_back({1000, {"--df", hz(mid * (1 + 1e-6))}, n});
        cases.push_back({1000, {"--df", hz(mid * (1 - 1e-6))}, 2 * n});
    }
    for (const auto& cs : cases) {
        SCOPED_TRACE(std::to_string(cs.samples) + " samples: " + joined(cs.a));
        tempdir d;
        write_file(d / "rec.txt", tone(cs.samples));
        args a = cs.a;
        a.push_back("--json");
        a.push_back("rec.txt");
        const cli_result r = run_cli(d.path(), a);
        if (cs.n == -2) {
            EXPECT_EQ(r.status, 2);
            continue;
        }
        ASSERT_EQ(lines_of(r.out).size(), 1u) << r.out << r.err;
        if (cs.n == -1) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "spectrel: rec.txt: a segment of 1024 samples is longer than the record (1000 samples)\n");
            EXPECT_EQ(json_field(r.out, "n"), "");
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(json_int(r.out, "n"), cs.n) << r.out;
        EXPECT_EQ(json_int(r.out, "samples"), cs.samples);
        // Half-overlapping segments: one fewer than the whole halves.
        EXPECT_EQ(json_int(r.out, "averages"), 2 * cs.samples / cs.n - 1) << r.out;
    }
}

// The PSD a command line writes is the one the dialogue writes for the same
// record and answers.
TEST(CliPsd, EqualsTheDialoguesForTheSameAnswers)
{
    struct c {
        args a;
        int n, mean, window;
    };
    const std::vector<c> cases = {
        {{"-n", "32"}, 32, 1, 2},
        {{"-n", "16", "--no-mean", "-w", "rect"}, 16, 2, 1},
        {{"--no-mean", "--window", "hann", "-n", "64"}, 64, 2, 2},
        {{"-w", "rect", "--mean", "--segment", "128"}, 128, 1, 1},
        {{"--no-mean", "--mean", "-w", "rect", "-w", "hann", "-n", "8"}, 8, 1, 2},   // the last one counts
        {{}, 16, 1, 2},   // the defaults: 124 segments of 16, 235 degrees of freedom
    };
    // Different answers give different PSDs, so each option is seen to act.
    std::map<std::tuple<int, int, int>, std::string> seen;
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a));
        tempdir d;
        write_file(d / "rec.txt", tone(1000));
        const result dia = run(d.path(), answers("rec.txt", "dia.psd", cs.n, cs.mean, cs.window));
        ASSERT_EQ(dia.status, 1) << dia.out;
        args a = cs.a;
        a.insert(a.end(), {"-o", "cli.psd", "rec.txt"});
        const cli_result r = run_cli(d.path(), a);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string psd = read_file(d / "cli.psd");
        EXPECT_EQ(lines_of(psd).size(), static_cast<std::size_t>(cs.n / 2)) << psd;
        EXPECT_EQ(psd, read_file(d / "dia.psd"));
        const auto key = std::make_tuple(cs.n, cs.mean, cs.window);
        for (const auto& other : seen)
            if (other.first != key) {
                EXPECT_NE(psd, other.second);
            }
        seen[key] = psd;
    }
}

// --columns: the PSD equals the dialogue's on a two-column file holding the
// same numbers' text.
TEST(CliPsd, ColumnsEqualTheDialogueOnTheSameNumbers)
{
    // A CSV with a header, comments and blank lines; columns 1 (time) and 3
    // (amplitude) hold the record, 2 and 4 other numbers.
    std::string csv = "# a test rig's export\ntime,temp,acc,volts\n\n";
    std::string pairs;
    for (int k = 0; k < 600; ++k) {
        char t[32];
        char a[32];
        std::snprintf(t, sizeof t, "%.4f", k * 0.005);
        std::snprintf(a, sizeof a, "%.7g", wave(k) * 3.0);
        csv += std::string(t) + "," + std::to_string(20 + k % 7) + ", " + a + ",1.5e-3\n";
        if (k == 300) csv += "# a comment in the middle\n";
        pairs += std::string(t) + " " + a + "\n";
    }
    // Amplitudes alone, sample k at (k-1)/100 s: the dialogue gets those
    // times written out to full precision.
    std::string amps = "index;acc\n";
    std::string timed;
    for (int k = 1; k <= 400; ++k) {
        char a[32];
        char t[40];
        std::snprintf(a, sizeof a, "%.6e", wave(k) - 0.5);
        std::snprintf(t, sizeof t, "%.17g", (k - 1) / 100.0);
        amps += std::to_string(k) + ";" + a + "\n";
        timed += std::string(t) + "\t" + a + "\n";
    }
    std::string tabbed;
    for (int k = 0; k < 300; ++k) {
        char a[32];
        std::snprintf(a, sizeof a, "%.5f", wave(k));
        tabbed += std::string(a) + "\t" + std::to_string(k) + "e-2\n";
    }
    std::string swapped;
    for (int k = 0; k < 300; ++k) {
        char a[32];
        std::snprintf(a, sizeof a, "%.5f", wave(k));
        swapped += std::to_string(k) + "e-2 " + a + "\n";
    }
    struct c {
        const char* name;
        std::string table;
        args a;
        std::string record;
        int n, mean, window;
    };
    const std::vector<c> cases = {
        {"data.csv", csv, {"-c", "1,3", "-n", "32"}, pairs, 32, 1, 2},
        {"data.csv", csv, {"--columns", "1,3", "-n", "64", "--no-mean", "-w", "rect"}, pairs, 64, 2, 1},
        {"amps.csv", amps, {"-c", "2", "--rate", "100", "-n", "32"}, timed, 32, 1, 2},
        {"amps.csv", amps, {"-c", "2", "--rate", "100", "-n", "16", "--no-mean", "-w", "rect"}, timed, 16, 2, 1},
        {"tab.txt", tabbed, {"-c", "2,1", "-n", "16"}, swapped, 16, 1, 2},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(std::string(cs.name) + ": " + joined(cs.a));
        tempdir d;
        write_file(d / cs.name, cs.table);
        write_file(d / "pairs.txt", cs.record);
        const result dia = run(d.path(), answers("pairs.txt", "dia.psd", cs.n, cs.mean, cs.window));
        ASSERT_EQ(dia.status, 1) << dia.out;
        args a = cs.a;
        a.insert(a.end(), {"-o", "cli.psd", cs.name});
        const cli_result r = run_cli(d.path(), a);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string psd = read_file(d / "cli.psd");
        EXPECT_EQ(lines_of(psd).size(), static_cast<std::size_t>(cs.n / 2));
        EXPECT_EQ(psd, read_file(d / "dia.psd"));
    }
}

// Where the PSD goes: -o FILE, -o - and the name made from INPUT's.
TEST(CliOutput, DefaultNameReplacesTheExtensionInInputsFolder)
{
    struct c {
        std::string input;
        std::string output;
    };
    const std::vector<c> cases = {
        {"rec.txt", "rec.psd"},
        {"dir/run.1.txt", "dir/run.1.psd"},
        {"dir/.hidden", "dir/.hidden.psd"},
        {".hidden.txt", ".hidden.psd"},
        {"noext", "noext.psd"},
        {"a.b/noext", "a.b/noext.psd"},
        {"dir/rec.psd.txt", "dir/rec.psd.psd"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.input);
        tempdir d;
        mkdir((d / "dir").c_str(), 0755);
        mkdir((d / "a.b").c_str(), 0755);
        write_file(d / cs.input, tone(300));
        write_file(d / "ref.txt", tone(300));
        ASSERT_EQ(run_cli(d.path(), {"-q", "-o", "ref.psd", "ref.txt"}).status, 0);
        const cli_result r = run_cli(d.path(), {cs.input});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(starts_with(r.out, cs.input + "\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "  output    " + cs.output + "\n")) << r.out;
        EXPECT_EQ(read_file(d / cs.output), read_file(d / "ref.psd"));
        std::vector<std::string> want = {cs.input, cs.output, "ref.psd", "ref.txt"};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list_files(d.path()), want);
    }
}

TEST(CliOutput, NamedFileStandardOutputAndQuiet)
{
    recdir w;
    const std::string dir = w.dir.path();
    const cli_result ref = run_cli(dir, {"-n", "64", "-o", "ref.psd", "rec.txt"});
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string psd = read_file(w.dir / "ref.psd");
    ASSERT_EQ(lines_of(psd).size(), 32u);
    EXPECT_TRUE(contains(ref.out, "  output    ref.psd\n")) << ref.out;
    EXPECT_TRUE(contains(ref.out, "  segments  64 samples,")) << ref.out;
    EXPECT_TRUE(contains(ref.out, "mean removed, Hann window")) << ref.out;
    EXPECT_TRUE(contains(ref.out, "  record    1000 samples, 0 to 9.99 s, dt 0.01 s")) << ref.out;
    EXPECT_EQ(ref.err, "");

    struct c {
        args a;
        std::string out;         // standard output; "<summary>" for the summary
        std::string err;         // standard error, likewise
        const char* file;        // the PSD file written, or null
    };
    const std::vector<c> cases = {
        {{"-n", "64", "-o", "-", "rec.txt"}, psd, "<summary>", nullptr},
        {{"-n", "64", "--output", "-", "-q", "rec.txt"}, psd, "", nullptr},
        {{"-n", "64", "--output", "out.psd", "rec.txt"}, "<summary>", "", "out.psd"},
        {{"-n", "64", "--output=out.psd", "-q", "rec.txt"}, "", "", "out.psd"},
        {{"-n", "64", "--quiet", "rec.txt"}, "", "", "rec.psd"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a));
        const cli_result r = run_cli(dir, cs.a);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string& summary = cs.out == "<summary>" ? r.out : r.err;
        if (cs.out == "<summary>" || cs.err == "<summary>") {
            EXPECT_TRUE(starts_with(summary, "rec.txt\n  record    1000 samples")) << summary;
            EXPECT_TRUE(contains(summary, cs.file ? "  output    " + std::string(cs.file) + "\n"
                                                  : std::string("  output    standard output\n")))
                << summary;
        }
        if (cs.out != "<summary>") {
            EXPECT_EQ(r.out, cs.out);
        }
        if (cs.err != "<summary>") {
            EXPECT_EQ(r.err, cs.err);
        }
        std::vector<std::string> want = {"ref.psd", "rec.txt"};
        if (cs.file) {
            EXPECT_EQ(read_file(w.dir / cs.file), psd);
            want.push_back(cs.file);
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list_files(dir), want);
        if (cs.file) unlink((w.dir / cs.file).c_str());
    }
}

// --table: the record's figures and the same table of segment sizes the
// dialogue shows; no PSD.
TEST(CliTable, PrintsTheDialoguesTableAndWritesNoPsd)
{
    for (int samples : {1000, 100, 70000}) {
        SCOPED_TRACE(samples);
        tempdir d;
        write_file(d / "rec.txt", tone(samples));
        const result dia = run(d.path(), "rec.txt dia.psd\n");
        using row = std::tuple<long, std::string, long, long>;   // n, df, segments, dof
        std::vector<row> want;
        for (const auto& l : lines_of(dia.out)) {
            long choice, n, segs, dof;
            double df;
            if (std::sscanf(l.c_str(), " %ld\t%lf\t%ld\t %ld\t %ld", &choice, &df, &n, &segs, &dof) == 5) {
                char b[32];
                std::snprintf(b, sizeof b, "%.3f", df);
                want.emplace_back(n, b, segs, dof);
            }
        }
        ASSERT_GE(want.size(), 2u) << dia.out;

        const cli_result r = run_cli(d.path(), {"--table", "rec.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto ls = lines_of(r.out);
        ASSERT_GE(ls.size(), 3u) << r.out;
        EXPECT_EQ(ls[0], "rec.txt");
        EXPECT_TRUE(starts_with(ls[1], "  record    " + std::to_string(samples) + " samples, 0 to ")) << ls[1];
        std::vector<row> got;
        for (std::size_t k = 3; k < ls.size(); ++k) {
            long n, segs, dof;
            double df;
            if (std::sscanf(ls[k].c_str(), "%ld %lf %ld %ld", &n, &df, &segs, &dof) == 4) {
                char b[32];
                std::snprintf(b, sizeof b, "%.3f", df);
                got.emplace_back(n, b, segs, dof);
            }
        }
        EXPECT_EQ(got, want) << r.out;
        EXPECT_EQ(list_files(d.path()), std::vector<std::string>{"rec.txt"});

        // Quiet, it prints nothing and still writes nothing.
        const cli_result q = run_cli(d.path(), {"--table", "-q", "-n", "16", "rec.txt"});
        EXPECT_EQ(q.status, 0);
        EXPECT_EQ(q.out, "");
        EXPECT_EQ(q.err, "");
        EXPECT_EQ(list_files(d.path()), std::vector<std::string>{"rec.txt"});
    }
}

// --json: one object per INPUT per line, valid JSON whatever the file name.
TEST(CliJson, OneObjectPerInputValidForAnyName)
{
    tempdir d;
    // A quote, a backslash, a newline and a byte that is not UTF-8; then the
    // same with a tab, control characters and a character that is UTF-8.
    const std::string odd = "q\"b\\s\nl\xff.txt";
    const std::string odd_utf8 = "q\"b\\s\nl\t\x01\x7f\xc3\xbf.txt";
    write_file(d / "rec.txt", tone(1000));
    write_file(d / odd, tone(300));
    write_file(d / odd_utf8, tone(300));
    write_file(d / "nan.txt", "0 1\n0.1 2\n0.2 nan\n0.3 1\n0.4 1\n0.5 1\n0.6 1\n0.7 1\n0.8 1\n0.9 1\n");
    const cli_result r =
        run_cli(d.path(), {"--json", "-n", "8", "rec.txt", odd, odd_utf8, "missing.txt", "nan.txt"});
    EXPECT_EQ(r.status, 1);
    const auto ls = lines_of(r.out);
    ASSERT_EQ(ls.size(), 5u) << r.out;

    const cli_result py = python_json(d.path(), r.out);
    ASSERT_EQ(py.status, 0) << py.err << r.out;
    const std::string ok = summary_keys;
    EXPECT_EQ(py.out, ok + " input=str:b'rec.txt' output=str:b'rec.psd'\n" +
                          ok + " input=bytes:b'q\"b\\\\s\\nl\\xff.txt' output=bytes:b'q\"b\\\\s\\nl\\xff.psd'\n" +
                          ok + " input=str:b'q\"b\\\\s\\nl\\t\\x01\\x7f\\xc3\\xbf.txt'"
                               " output=str:b'q\"b\\\\s\\nl\\t\\x01\\x7f\\xc3\\xbf.psd'\n"
                               "input,error input=str:b'missing.txt'"
                               " error=str:b'missing.txt: cannot open: not a readable file'\n"
                               "input,output,error input=str:b'nan.txt' output=str:b'nan.psd'"
                               " error=str:b'nan.txt:3: the amplitude of sample 3 is not a finite number'\n");
    // The escapes of a string, as written.
    EXPECT_TRUE(contains(ls[2], "{\"input\":\"q\\\"b\\\\s\\nl\\t\\u0001\\u007f\xc3\xbf.txt\",")) << ls[2];

    EXPECT_EQ(json_field(ls[0], "samples"), "1000");
    EXPECT_EQ(json_field(ls[0], "n"), "8");
    EXPECT_EQ(json_field(ls[0], "averages"), "249");
    EXPECT_EQ(json_field(ls[0], "time_first"), "0");
    EXPECT_EQ(json_field(ls[0], "time_last"), "9.99");
    EXPECT_EQ(json_field(ls[0], "dt"), "0.01");
    EXPECT_EQ(json_field(ls[0], "sample_rate"), "100");
    EXPECT_EQ(json_field(ls[0], "mean_removal"), "true");
    EXPECT_EQ(json_field(ls[0], "window"), "\"hann\"");
    EXPECT_EQ(json_field(ls[0], "output"), "\"rec.psd\"");
    EXPECT_EQ(json_field(ls[1], "samples"), "300");
    EXPECT_EQ(json_field(ls[4], "output"), "\"nan.psd\"");
    EXPECT_TRUE(contains(ls[4], "\"error\":\"nan.txt:3: the amplitude of sample 3 is not a finite number\""))
        << ls[4];
    // The errors still go to standard error too.
    EXPECT_EQ(lines_of(r.err).size(), 2u) << r.err;
    EXPECT_EQ(list_files(d.path()),
              (std::vector<std::string>{"nan.txt", "q\"b\\s\nl\t\x01\x7f\xc3\xbf.psd", odd_utf8, "q\"b\\s\nl\xff.psd",
                                        odd, "rec.psd", "rec.txt"}));

    // The options show in the object.
    const cli_result rect = run_cli(d.path(), {"--json", "--no-mean", "-w", "rect", "-n", "16", "-o", "r.psd", "rec.txt"});
    EXPECT_EQ(rect.status, 0);
    EXPECT_EQ(json_field(rect.out, "mean_removal"), "false");
    EXPECT_EQ(json_field(rect.out, "window"), "\"rect\"");
    EXPECT_EQ(json_field(rect.out, "output"), "\"r.psd\"");
    EXPECT_EQ(json_field(rect.out, "n"), "16");
}

// --stats: a header and one row per averaged segment; the first row is the
// dialogue's first statistics block.
TEST(CliStats, OneRowPerAveragedSegment)
{
    struct c {
        int samples;
        args a;
        int n, mean, window;
    };
    const std::vector<c> cases = {
        {1000, {"-n", "32"}, 32, 1, 2},
        {1000, {"-n", "64", "--no-mean", "-w", "rect"}, 64, 2, 1},
        {300, {"-n", "8", "-q"}, 8, 1, 2},
        {257, {"-n", "256"}, 256, 1, 2},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a));
        tempdir d;
        write_file(d / "rec.txt", tone(cs.samples));
        args a = cs.a;
        a.insert(a.end(), {"--json", "--stats", "seg.csv", "rec.txt"});
        const cli_result r = run_cli(d.path(), a);
        ASSERT_EQ(r.status, 0) << r.err;
        const long averages = json_int(r.out, "averages");
        ASSERT_GT(averages, 0) << r.out;
        const auto rows = lines_of(read_file(d / "seg.csv"));
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(averages + 1));
        EXPECT_EQ(rows[0], "segment,mean,std_dev,rms,kurtosis");
        for (long k = 1; k <= averages; ++k) {
            long seg = 0;
            double v[4];
            EXPECT_EQ(std::sscanf(rows[k].c_str(), "%ld,%lf,%lf,%lf,%lf", &seg, &v[0], &v[1], &v[2], &v[3]), 5)
                << rows[k];
            EXPECT_EQ(seg, k);
        }

        const result dia = run(d.path(), answers("rec.txt", "dia.psd", cs.n, cs.mean, cs.window));
        ASSERT_EQ(dia.status, 1) << dia.out;
        EXPECT_EQ(read_file(d / "dia.psd"), read_file(d / "rec.psd"));
        double v[4] = {};
        long seg = 0;
        ASSERT_EQ(std::sscanf(rows[1].c_str(), "%ld,%lf,%lf,%lf,%lf", &seg, &v[0], &v[1], &v[2], &v[3]), 5);
        char block[200];
        std::snprintf(block, sizeof block, "\n\n  ave= %9.4g G    std dev = %9.4g G   rms= %9.4g G\n kurtosis= %9.4g\n",
                      v[0], v[1], v[2], v[3]);
        const std::size_t first = dia.out.find("\n\n  ave=");
        ASSERT_NE(first, std::string::npos) << dia.out;
        EXPECT_EQ(dia.out.substr(first, std::strlen(block)), block);
        // As many statistics blocks as rows.
        std::size_t blocks = 0;
        for (std::size_t at = first; at != std::string::npos; at = dia.out.find("\n\n  ave=", at + 1)) ++blocks;
        EXPECT_EQ(blocks, static_cast<std::size_t>(averages));
    }
}

// Several INPUTs: each is done; one that fails makes the status 1.
TEST(CliStatus, AFailedInputGivesStatus1AndTheOthersAreDone)
{
    struct c {
        args a;
        int status;
        std::vector<std::string> files;   // besides the inputs
        std::size_t error_lines;
    };
    const std::vector<c> cases = {
        {{"good.txt", "good2.txt"}, 0, {"good.psd", "good2.psd"}, 0},
        {{"good.txt", "missing.txt", "good2.txt"}, 1, {"good.psd", "good2.psd"}, 1},
        {{"missing.txt", "good2.txt", "short.txt"}, 1, {"good2.psd"}, 2},
        {{"-n", "512", "good.txt", "short.txt", "good2.txt"}, 1, {"good.psd", "good2.psd"}, 1},
        {{"-n", "1024", "good.txt", "good2.txt"}, 1, {}, 2},
        {{"missing.txt"}, 1, {}, 1},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a));
        tempdir d;
        write_file(d / "good.txt", tone(1000));
        write_file(d / "good2.txt", tone(600));
        write_file(d / "short.txt", "0 1\n");
        write_file(d / "ref.txt", tone(1000));
        const cli_result r = run_cli(d.path(), cs.a);
        EXPECT_EQ(r.status, cs.status);
        const auto errs = lines_of(r.err);
        EXPECT_EQ(errs.size(), cs.error_lines) << r.err;
        for (const auto& e : errs) EXPECT_TRUE(starts_with(e, "spectrel: ")) << e;
        std::vector<std::string> want = {"good.txt", "good2.txt", "ref.txt", "short.txt"};
        want.insert(want.end(), cs.files.begin(), cs.files.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list_files(d.path()), want);
        // Each PSD written is the one a run on its own gives.
        for (const auto& f : cs.files) {
            const std::string in = f.substr(0, f.size() - 4) + ".txt";
            args one;
            if (cs.a[0] == "-n") one = {"-n", cs.a[1]};
            one.insert(one.end(), {"-q", "-o", "alone.psd", in});
            ASSERT_EQ(run_cli(d.path(), one).status, 0);
            EXPECT_EQ(read_file(d / f), read_file(d / "alone.psd")) << f;
        }
        // The summary of each one done.
        for (const auto& f : cs.files) EXPECT_TRUE(contains(r.out, "  output    " + f + "\n")) << r.out;
    }
}

// The errors of a run: one line each on standard error, with the line of
// the input where it is known; no file changed and no temporary file left.
TEST(CliErrors, OneLineNamingTheFileAndLine)
{
    const std::string rows8 = "0.3 1\n0.4 1\n0.5 1\n0.6 1\n0.7 1\n0.8 1\n0.9 1\n";
    struct c {
        std::string name;
        std::string content;
        args a;
        std::string err;
    };
    const std::vector<c> cases = {
        {"bad.txt", "0 1\n1 2\n0.5 1\n2 3\n", {"bad.txt"},
         "spectrel: bad.txt:3: the time of sample 3 is earlier than the time before it\n"},
        {"bad.txt", "0 1\n0.1 2\nnan 3\n" + rows8, {"bad.txt"},
         "spectrel: bad.txt:3: the time of sample 3 is not a finite number\n"},
        {"bad.txt", "0 1\n0.1 2\n0.2 nan\n" + rows8, {"-n", "4", "bad.txt"},
         "spectrel: bad.txt:3: the amplitude of sample 3 is not a finite number\n"},
        {"bad.txt", "0 1\n0.1 2\n0.2 1\n" + rows8 + "1.0 1e39\n", {"-n", "4", "bad.txt"},
         "spectrel: bad.txt:11: the amplitude of sample 11 is not a finite number\n"},
        {"bad.csv", "t,x,a\n# note\n0,5,1\n0.01,5,2\n0.02,5\n0.03,5,1\n", {"-c", "1,3", "-n", "2", "bad.csv"},
         "spectrel: bad.csv:5: the line has 2 fields, the record's rows 3\n"},
        {"bad.csv", "a\n1\n2\n\n3\nx\n4\n", {"-c", "1", "--rate", "10", "-n", "4", "bad.csv"},
         "spectrel: bad.csv:6: the line is not data: \"x\", after 3 samples; --skip-text skips such lines, --stop-at-text ends the record at one\n"},
        {"bad.txt", "0 1\n", {"bad.txt"},
         "spectrel: bad.txt: the record holds fewer than two (time, amplitude) samples\n"},
        {"bad.txt", "", {"bad.txt"},
         "spectrel: bad.txt: the record holds fewer than two (time, amplitude) samples\n"},
        {"bad.txt", "1 1\n1 2\n1 3\n", {"bad.txt"}, "spectrel: bad.txt: the time stamps do not advance\n"},
        {"bad.txt", "0 1\n0.1 2\n0.2 1\n", {"-n", "8", "bad.txt"},
         "spectrel: bad.txt: a segment of 8 samples is longer than the record (3 samples)\n"},
        {"bad.txt", "0 1\n", {"missing.txt"}, "spectrel: missing.txt: cannot open: not a readable file\n"},
        {"bad.txt", "0 1\n", {"sub"}, "spectrel: sub: cannot open: not a readable file\n"},
        // The output the run would write is an input.
        {"old.psd", tone(100), {"old.psd"}, "spectrel: old.psd: the output would replace the input old.psd\n"},
        {"bad.txt", "0 1\n", {"-o", "link.txt", "rec.txt"},
         "spectrel: link.txt: the output would replace the input rec.txt\n"},
        {"bad.txt", "0 1\n", {"-o", "./rec.txt", "rec.txt"},
         "spectrel: ./rec.txt: the output would replace the input rec.txt\n"},
        {"bad.txt", "0 1\n", {"--stats", "link.txt", "rec.txt"},
         "spectrel: link.txt: the statistics file would replace the input\n"},
        {"bad.txt", "0 1\n", {"-o", "sub/none/x.psd", "rec.txt"},
         "spectrel: sub/none/x.psd: cannot write the output file: no folder {dir}/sub/none\n"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a) + " on " + cs.content.substr(0, 40));
        tempdir d;
        write_file(d / "rec.txt", tone(100));
        ASSERT_EQ(link((d / "rec.txt").c_str(), (d / "link.txt").c_str()), 0);
        mkdir((d / "sub").c_str(), 0755);
        write_file(d / cs.name, cs.content);
        // The PSD files these runs would write exist already.
        for (const char* f : {"old.psd", "bad.psd", "rec.psd", "sub/x.psd"})
            if (cs.name != f) write_file(d / f, "an earlier result\n");
        const snapshot before = take(d.path());
        // A missing folder is named in full, {dir} standing for the test's.
        std::string err = cs.err;
        if (const std::size_t at = err.find("{dir}"); at != std::string::npos) err.replace(at, 5, d.path());
        for (const bool json : {false, true}) {
            args a = cs.a;
            if (json) a.insert(a.begin(), "--json");
            const cli_result r = run_cli(d.path(), a);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, err);
            if (json) {
                // Without "spectrel: " and '\n', as a JSON string.
                std::string want;
                for (char ch : err.substr(10, err.size() - 11))
                    want += ch == '"' ? std::string("\\\"") : std::string(1, ch);
                EXPECT_TRUE(contains(r.out, "\"error\":\"" + want + "\"}\n")) << r.out;
                EXPECT_EQ(lines_of(r.out).size(), 1u);
            } else {
                EXPECT_EQ(r.out, "");
            }
            EXPECT_FALSE(has_temporary(d.path()));
            EXPECT_EQ(take(d.path()), before);
        }
    }
}

// ---------------------------------------------------------------------------
// Records as they come: standard input in one pass, and several amplitude
// columns from one read.

namespace {

// Runs the built program in dir with the file `feed` written into its
// standard input through a pipe (cat feed | spectrel args), so that the
// input cannot be rewound or measured.
cli_result run_piped(const std::string& dir, const std::string& feed, const args& a)
{
    std::string cmd = "cat '" + feed + "' | '" SPECTREL_EXE "'";
    for (const auto& x : a) cmd += " '" + x + "'";
    return run_program(dir, {"/bin/sh", "-c", cmd});
}

// A table of time and three amplitude columns, with a header line.
std::string triaxial(int count, const std::string& header)
{
    std::string s = header.empty() ? "" : header + "\n";
    char line[160];
    for (int k = 0; k < count; ++k) {
        std::snprintf(line, sizeof line, "%.4f,%.6e,%.6e,%.6e\n", k * 0.002, wave(k), 0.5 * wave(k + 7) - 0.3,
                      std::cos(0.05 * k) + 0.2 * wave(3 * k));
        s += line;
    }
    return s;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

}  // namespace

// A record through standard input, by a pipe and by a redirected file, gives
// the bytes a run on the file by name gives: the PSD, the statistics and
// the summary (the input's name aside).
TEST(CliStream, StandardInputGivesTheBytesOfTheFileByName)
{
    std::string csv = "time;acc\n";
    for (int k = 0; k < 700; ++k) {
        char l[64];
        std::snprintf(l, sizeof l, "%.3f;%.6e\n", k * 0.01, wave(k));
        csv += l;
    }
    std::string amps = "acc\n";
    for (int k = 0; k < 900; ++k) amps += std::to_string(wave(k)) + "\n";
    struct c {
        const char* name;
        std::string content;
        args a;
    };
    const std::vector<c> cases = {
        {"rec.txt", tone(1000), {"-n", "32"}},
        {"rec.txt", tone(1000), {"-n", "64", "--no-mean", "-w", "rect"}},
        {"rec.txt", tone(1000) + "# the end\n\n", {"-n", "16"}},   // a comment and a blank line at the end
        {"rec.txt", tone(70000), {"-n", "65536"}},          // more than the reader's buffer
        {"rec.csv", csv, {"-c", "1,2", "-n", "128"}},
        {"amp.txt", amps, {"-c", "1", "--rate", "100", "--df", "3.2"}},   // --df with --rate: one pass
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(std::string(cs.name) + ": " + joined(cs.a));
        tempdir d;
        write_file(d / cs.name, cs.content);
        args by_name = cs.a;
        by_name.insert(by_name.end(), {"--stats", "name.csv", "-o", "name.psd", cs.name});
        const cli_result ref = run_cli(d.path(), by_name);
        ASSERT_EQ(ref.status, 0) << ref.err;
        const std::string psd = read_file(d / "name.psd");
        ASSERT_GT(lines_of(psd).size(), 4u);

        args piped = cs.a;
        piped.insert(piped.end(), {"--stats", "pipe.csv", "-o", "pipe.psd", "-"});
        const cli_result p = run_piped(d.path(), cs.name, piped);
        EXPECT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(read_file(d / "pipe.psd"), psd);
        EXPECT_EQ(read_file(d / "pipe.csv"), read_file(d / "name.csv"));
        EXPECT_EQ(p.out, replace_all(replace_all(ref.out, std::string(cs.name) + "\n", "-\n"), "name.psd", "pipe.psd"));

        // Standard input from the file itself, the PSD to standard output.
        args redirected = cs.a;
        redirected.insert(redirected.end(), {"-q", "-o", "-", "-"});
        const cli_result f = run_cli(d.path(), redirected, cs.content);
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_EQ(f.out, psd);
        EXPECT_EQ(f.err, "");

        // The JSON summary of the piped run is the named run's, but for the
        // input and output names.
        args js = cs.a;
        js.insert(js.end(), {"--json", "-o", "j.psd"});
        args jn = js;
        jn.push_back(cs.name);
        js.push_back("-");
        const cli_result a = run_cli(d.path(), jn);
        const cli_result b = run_piped(d.path(), cs.name, js);
        EXPECT_EQ(replace_all(b.out, "\"input\":\"-\"", "\"input\":\"" + std::string(cs.name) + "\""), a.out);
        EXPECT_EQ(json_field(b.out, "samples"), json_field(a.out, "samples"));
        EXPECT_FALSE(has_temporary(d.path()));
    }
}

// With the segment size given the record is read once; the PSD, the
// statistics and every figure of the summary are the two-pass run's (the
// run without -n, whose segment size the default chooses). Only the note
// of a record too short for the default's degrees of freedom is the
// two-pass run's alone.
TEST(CliStream, OnePassGivesTheTwoPassBytesAndFigures)
{
    struct c {
        const char* name;
        std::string content;
        args a;
    };
    const std::vector<c> cases = {
        {"rec.txt", tone(1000), {}},
        {"rec.txt", tone(1000), {"--no-mean", "-w", "rect"}},
        {"rec.txt", tone(1111), {}},                      // a partial segment at the end
        {"rec.txt", tone(300) + "# end\ntotal 300\n", {"--stop-at-text"}},   // a footer left unread
        {"tri.csv", "\xEF\xBB\xBF" + triaxial(800, "\"t, s\",x,y,z"), {"-c", "\"t, s\",z"}},   // by name
        {"tri.csv", triaxial(800, "t,x,y,z"), {"-c", "1,3"}},
        {"tri.csv", triaxial(800, "t,x,y,z"), {"-c", "1,2,3,4", "-o", "{col}.psd"}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(std::string(cs.name) + ": " + joined(cs.a));
        tempdir d;
        write_file(d / cs.name, cs.content);
        const bool several = contains(joined(cs.a), "{col}");
        args two = cs.a;
        if (!several) two.insert(two.end(), {"-o", "two.psd"});
        two.insert(two.end(), {"--json", "--stats", several ? "two-{col}.csv" : "two.csv", cs.name});
        const cli_result t = run_cli(d.path(), two);
        ASSERT_EQ(t.status, 0) << t.err;
        const long n = json_int(t.out, "n");
        ASSERT_GT(n, 0) << t.out;
        EXPECT_EQ(contains(t.out, "\"dof_note\":"), json_number(t.out, "dof") < 120) << t.out;
        snapshot first = take(d.path());

        // The same run with -n, in a fresh copy of the folder.
        tempdir e;
        write_file(e / cs.name, cs.content);
        args one = cs.a;
        if (!several) one.insert(one.end(), {"-o", "two.psd"});
        one.insert(one.end(), {"-n", std::to_string(n), "--json", "--stats", several ? "two-{col}.csv" : "two.csv", cs.name});
        const cli_result o = run_cli(e.path(), one);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, without_note(t.out));
        EXPECT_EQ(take(e.path()), first);
        EXPECT_EQ(first.size(), several ? 7u : 3u);

        // And through a pipe, which can only be read once.
        tempdir f;
        write_file(f / "feed", cs.content);
        one.back() = "-";
        const cli_result p = run_piped(f.path(), "feed", one);
        EXPECT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(replace_all(p.out, "\"input\":\"-\"", "\"input\":\"" + std::string(cs.name) + "\""),
                  without_note(t.out));
        unlink((f / "feed").c_str());
        write_file(f / cs.name, cs.content);
        EXPECT_EQ(take(f.path()), first);
    }
}

// Several amplitude columns from one read: each channel's PSD and
// statistics are the bytes of a run on that column alone; the files are
// named by the header's names, made fit for file names.
TEST(CliChannels, EachChannelHoldsTheBytesOfItsSingleColumnRun)
{
    struct c {
        std::string header;
        args a;                           // besides -c and the input
        std::string cols;                 // -c
        std::vector<std::string> names;   // the PSD files, in column order
    };
    const std::vector<c> cases = {
        {"time,x,y,z", {"-n", "64"}, "1,2,3,4", {"tri.x.psd", "tri.y.psd", "tri.z.psd"}},
        {"time,x,y,z", {"-n", "32", "--no-mean"}, "1,4,2", {"tri.z.psd", "tri.x.psd"}},
        // Two passes, the default n: 16 with 100 degrees of freedom (500
        // samples give 8 at the default 120).
        {"time,x,y,z", {"--dof", "100"}, "1,2,3,4", {"tri.x.psd", "tri.y.psd", "tri.z.psd"}},
        {"", {"-n", "16"}, "1,2,3,4", {"tri.2.psd", "tri.3.psd", "tri.4.psd"}},     // no header: numbers
        {"\"Time (s)\";\"Accel X (g)\";a/b\\c;\x01..", {"-n", "16"}, "1,2,3,4",
         {"tri.Accel_X_g.psd", "tri.a_b_c.psd", "tri.4.psd"}},
        {"t x X z", {"-n", "16"}, "1,2,3,4", {"tri.2.psd", "tri.3.psd", "tri.4.psd"}},   // names alike
        {"t,x,y,z", {"-n", "16", "-o", "out/{col}-psd.txt"}, "1,2,4", {"out/x-psd.txt", "out/z-psd.txt"}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.header + " -c " + cs.cols + " " + joined(cs.a));
        tempdir d;
        mkdir((d / "out").c_str(), 0755);
        write_file(d / "tri.csv", triaxial(500, cs.header));
        args a = cs.a;
        a.insert(a.end(), {"--stats", "st.{col}.csv", "-c", cs.cols, "tri.csv"});
        const cli_result r = run_cli(d.path(), a);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // One summary: the record, the segments, then each column.
        EXPECT_TRUE(starts_with(r.out, "tri.csv\n  record    500 samples, 0 to 0.998 s")) << r.out;

        std::vector<std::string> want = {"tri.csv"};
        std::size_t k = 0;
        std::size_t comma = cs.cols.find(',');
        while (comma != std::string::npos) {
            const std::size_t next = cs.cols.find(',', comma + 1);
            const std::string col = cs.cols.substr(comma + 1, next == std::string::npos ? next : next - comma - 1);
            SCOPED_TRACE("column " + col);
            ASSERT_LT(k, cs.names.size());
            const std::string& name = cs.names[k++];
            args one = cs.a;
            for (auto& x : one)
                if (contains(x, "{col}")) x = "alone.psd";
            one.insert(one.end(), {"-q", "-o", "alone.psd", "--stats", "alone.csv", "-c", "1," + col, "tri.csv"});
            ASSERT_EQ(run_cli(d.path(), one).status, 0);
            EXPECT_EQ(read_file(d / name), read_file(d / "alone.psd"));
            EXPECT_GT(lines_of(read_file(d / name)).size(), 4u);
            const std::string label = name.substr(name.find('.') + 1, name.rfind('.') - name.find('.') - 1);
            const std::string stats = "st." + (contains(name, "/") ? name.substr(4, name.find('-') - 4) : label) + ".csv";
            EXPECT_EQ(read_file(d / stats), read_file(d / "alone.csv"));
            EXPECT_TRUE(contains(r.out, "  output    " + name + "\n")) << r.out;
            want.push_back(name);
            want.push_back(stats);
            unlink((d / "alone.psd").c_str());
            unlink((d / "alone.csv").c_str());
            comma = next;
        }
        EXPECT_EQ(k, cs.names.size());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list_files(d.path()), want);
    }
}

// --json with several columns: one object per column, with its name and
// number; the same figures as a single-column run.
TEST(CliChannels, JsonObjectPerColumn)
{
    tempdir d;
    write_file(d / "tri.csv", triaxial(400, "t,x,y,z"));
    const cli_result r = run_cli(d.path(), {"--json", "-n", "32", "-c", "1,2,3,4", "tri.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto ls = lines_of(r.out);
    ASSERT_EQ(ls.size(), 3u) << r.out;
    const cli_result py = python_json(d.path(), r.out);
    ASSERT_EQ(py.status, 0) << py.err;
    const std::string keys = std::string("input,column,column_number,") + (summary_keys + 6);
    std::string want;
    for (const char* col : {"x", "y", "z"})
        want += keys + " input=str:b'tri.csv' column=str:b'" + col + "' output=str:b'tri." + col + ".psd'\n";
    EXPECT_EQ(py.out, want);
    const char* labels[] = {"\"x\"", "\"y\"", "\"z\""};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(json_field(ls[k], "column"), labels[k]);
        EXPECT_EQ(json_int(ls[k], "column_number"), k + 2);
        const cli_result one =
            run_cli(d.path(), {"--json", "-n", "32", "-o", "one.psd", "-c", "1," + std::to_string(k + 2), "tri.csv"});
        ASSERT_EQ(one.status, 0);
        for (const char* key : {"samples", "time_last", "dt", "df", "averages", "peak_frequency", "peak_psd", "rms"})
            EXPECT_EQ(json_field(ls[k], key), json_field(one.out, key)) << key;
    }
    EXPECT_NE(json_field(ls[0], "rms"), json_field(ls[1], "rms"));
}

namespace {

// Python's repr() of the bytes of s (for names without quotes).
std::string py_bytes(const std::string& s)
{
    std::string o = "b'";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        char b[8];
        if (c == '\\')
            o += "\\\\";
        else if (c >= 0x20 && c < 0x7f)
            o += ch;
        else {
            std::snprintf(b, sizeof b, "\\x%02x", c);
            o += b;
        }
    }
    return o + "'";
}

}  // namespace

// A name that is not UTF-8 (a file's, a column's, or an error that holds
// one) is the object {"bytes":BASE64} of its exact bytes; a name that is
// UTF-8 stays a JSON string. So the byte FF and the character U+00FF (bytes
// C3 BF), which the one escape \u00ff would confuse, stay apart, and each
// decodes to the file's name.
TEST(CliJson, NamesThatAreNotUtf8AreGivenByTheirBytes)
{
    struct c {
        const char* why;
        std::string stem;
        bool utf8;
    };
    const std::vector<c> names = {
        {"the byte FF", "\xff", false},
        {"U+00FF", "\xc3\xbf", true},
        {"a sequence cut short", "a\xe2\x82", false},
        {"a stray continuation byte", "b\x80", false},
        {"an overlong form", "\xc0\xae", false},
        {"a surrogate", "\xed\xa0\x80", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"U+FFFF", "\xef\xbf\xbf", true},
        {"U+1F3B5", "\xf0\x9f\x8e\xb5", true},
    };
    tempdir d;
    args a = {"--json", "-n", "8"};
    for (const auto& n : names) {
        write_file(d / (n.stem + ".txt"), tone(64));
        a.push_back(n.stem + ".txt");
    }
    a.push_back("\xffmissing.txt");
    const cli_result r = run_cli(d.path(), a);
    EXPECT_EQ(r.status, 1) << r.err;
    const auto ls = lines_of(r.out);
    ASSERT_EQ(ls.size(), names.size() + 1) << r.out;
    const cli_result py = python_json(d.path(), r.out);
    ASSERT_EQ(py.status, 0) << py.err << r.out;
    const auto got = lines_of(py.out);
    ASSERT_EQ(got.size(), ls.size()) << py.out;
    for (std::size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k].why);
        const std::string form = names[k].utf8 ? "=str:" : "=bytes:";
        EXPECT_EQ(got[k], std::string(summary_keys) + " input" + form + py_bytes(names[k].stem + ".txt") + " output" +
                              form + py_bytes(names[k].stem + ".psd"));
    }
    EXPECT_EQ(got.back(), "input,error input=bytes:b'\\xffmissing.txt'"
                          " error=bytes:b'\\xffmissing.txt: cannot open: not a readable file'");

    // As written: standard base64 with its padding; the character as it is.
    EXPECT_TRUE(starts_with(ls[0], "{\"input\":{\"bytes\":\"/y50eHQ=\"},\"output\":{\"bytes\":\"/y5wc2Q=\"},")) << ls[0];
    EXPECT_TRUE(starts_with(ls[1], "{\"input\":\"\xc3\xbf.txt\",\"output\":\"\xc3\xbf.psd\",")) << ls[1];
    EXPECT_TRUE(starts_with(ls[5], "{\"input\":{\"bytes\":\"7aCALnR4dA==\"},")) << ls[5];

    // Column names from a header, the same way: one that is not UTF-8, one
    // that is, and one that ends halfway through a character.
    write_file(d / "tri.csv", triaxial(64, "t,\xffx,\xc3\xbf,a\xe2\x82"));
    const cli_result t = run_cli(d.path(), {"--json", "-n", "8", "-c", "1,2,3,4", "tri.csv"});
    ASSERT_EQ(t.status, 0) << t.err;
    const cli_result tp = python_json(d.path(), t.out);
    ASSERT_EQ(tp.status, 0) << tp.err << t.out;
    const std::string keys = std::string("input,column,column_number,") + (summary_keys + 6);
    EXPECT_EQ(tp.out, keys + " input=str:b'tri.csv' column=bytes:b'\\xffx' output=bytes:b'tri.\\xffx.psd'\n" +
                          keys + " input=str:b'tri.csv' column=str:b'\\xc3\\xbf' output=str:b'tri.\\xc3\\xbf.psd'\n" +
                          keys + " input=str:b'tri.csv' column=bytes:b'a\\xe2\\x82' output=bytes:b'tri.a\\xe2\\x82.psd'\n");
    for (const char* out : {"tri.\xffx.psd", "tri.\xc3\xbf.psd", "tri.a\xe2\x82.psd"})
        EXPECT_EQ(access((d / out).c_str(), F_OK), 0) << py_bytes(out);
}

// The errors of a record read once, through a pipe and by name: the same
// message with the same line, status 1, and no file left behind; each
// channel's output is tried before the record is read.
TEST(CliStream, ErrorsOfAStreamCutShortOrBrokenMidway)
{
    const std::string rows = "0.3 1\n0.4 1\n0.5 1\n0.6 1\n0.7 1\n0.8 1\n0.9 1\n";
    struct c {
        std::string content;
        args a;
        std::string err;   // after "spectrel: INPUT"
    };
    const std::vector<c> cases = {
        {"0 1\n0.1 2\n0.2 3\n", {"-n", "4"}, ": a segment of 4 samples is longer than the record (3 samples)"},
        // Cut in the middle of a line: 31 whole lines and a last time.
        {tone(100).substr(0, 700), {"-n", "128"}, ":32: the line has 1 field, the record's rows 2"},
        {tone(31), {"-n", "128"}, ": a segment of 128 samples is longer than the record (31 samples)"},
        {"0 1\n", {"-n", "4"}, ": the record holds fewer than two (time, amplitude) samples"},
        {"", {"-n", "4"}, ": the record holds fewer than two (time, amplitude) samples"},
        {"1 1\n1 2\n1 3\n", {"-n", "4"}, ":2: the time of sample 2 repeats the time before it: a repeated row, or "
         "times written with too few digits; give the sample rate with --rate HZ, or --allow-gaps to analyse anyway"},
        {"1 1\n1 2\n1 3\n1 4\n1 5\n", {"-n", "4", "--allow-gaps"},
         ": the time stamps of the first segment do not advance"},
        {"0 1\n0.1 2\n0.2 1\n" + rows + "0.5 1\n", {"-n", "4"},
         ":11: the time of sample 11 is earlier than the time before it"},
        {"0 1\n0.1 2\ninf 3\n" + rows, {"-n", "2"}, ":3: the time of sample 3 is not a finite number"},
        {"0 1\n0.1 2\n0.2 1\n" + rows + "1.0 nan\n", {"-n", "4"},
         ":11: the amplitude of sample 11 is not a finite number"},
        // The first defect in the record's order: the amplitude of sample 3
        // (a run of two passes reports the time of sample 11 first).
        {"0 1\n0.1 2\n0.2 1e39\n" + rows + "0.5 1\n", {"-n", "4"},
         ":3: the amplitude of sample 3 is not a finite number"},
        {"t,a\n0,1\n0.1,2\n0.2,3\n0.3\n0.4,1\n", {"-c", "1,2", "-n", "8"},
         ":5: the line has 1 field, the record's rows 2"},
        {"t,x,y\n0,1,1\n0.1,2,2\n0.2,3,3\n0.3,4,nan\n0.4,1,1\n", {"-c", "1,2,3", "-n", "8", "-o", "{col}.psd"},
         ":5: the amplitude of sample 4 in column 3 is not a finite number"},
        {"t,x,y\n0,1,1\n0.1,2,2\n0.2,3\n", {"-c", "1,2,3", "-n", "8", "-o", "{col}.psd"},
         ":4: the line has 2 fields, the record's rows 3"},
        {"t,x,y\n0,1,1\n0.1,2,2\n0.2,3,3\n", {"-c", "1,2,3", "-n", "4", "-o", "{col}.psd"},
         ": a segment of 4 samples is longer than the record (3 samples)"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a) + " on " + cs.content.substr(0, 60));
        tempdir d;
        write_file(d / "rec.txt", cs.content);
        write_file(d / "x.psd", "an earlier result\n");
        const snapshot before = take(d.path());
        args named = cs.a;
        if (!contains(joined(cs.a), "{col}")) named.insert(named.end(), {"-o", "x.psd"});
        args piped = named;
        named.push_back("rec.txt");
        piped.push_back("-");
        const cli_result n = run_cli(d.path(), named);
        EXPECT_EQ(n.status, 1);
        EXPECT_EQ(n.err, "spectrel: rec.txt" + cs.err + "\n");
        const cli_result p = run_piped(d.path(), "rec.txt", piped);
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.err, "spectrel: -" + cs.err + "\n");
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(take(d.path()), before);
        EXPECT_FALSE(has_temporary(d.path()));
    }

    // An output that cannot be written fails before anything is read: the
    // pipe's writer finds nobody reading.
    tempdir d;
    write_file(d / "tri.csv", triaxial(300, "t,x,y,z"));
    mkdir((d / "x").c_str(), 0755);
    const cli_result r = run_cli(d.path(), {"-n", "16", "-c", "1,2,3,4", "-o", "{col}", "tri.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spectrel: x: cannot write the output file here\n");
    EXPECT_EQ(list_files(d.path()), std::vector<std::string>{"tri.csv"});
}

// Usage errors of standard input and of several columns.
TEST(CliStream, StandardInputAndChannelUsage)
{
    const std::vector<args> cases = {
        {"-n", "16", "-"},                                   // no -o
        {"-o", "x.psd", "-"},                                // no segment size: it would need two passes
        {"--df", "3", "-o", "x.psd", "-"},                   // --df without --rate likewise
        {"-n", "16", "-o", "x.psd", "-", "rec.txt"},
        {"-n", "16", "-", "-"},
        {"-n", "16", "-c", "1,2,3", "-o", "x.psd", "rec.txt"},     // -o without {col}
        {"-n", "16", "-c", "1,2,3", "-o", "-", "rec.txt"},
        {"-n", "16", "-c", "1,2,3", "--stats", "s.csv", "rec.txt"},
        {"-n", "16", "-c", "1,2,3,4,5,6,7,8,9,10", "rec.txt"},   // nine amplitude columns
        {"-n", "16", "-c", "1,2,3,2", "rec.txt"},
        {"-n", "16", "-c", "1,2,", "rec.txt"},
    };
    for (const auto& a : cases) {
        SCOPED_TRACE(joined(a));
        tempdir d;
        write_file(d / "rec.txt", tone(200));
        const cli_result r = run_cli(d.path(), a, tone(200));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, "Try 'spectrel --help'")) << r.err;
        EXPECT_EQ(list_files(d.path()), std::vector<std::string>{"rec.txt"});
    }
    // Eight amplitude columns are allowed; --table reads standard input once
    // and needs no output.
    tempdir d;
    std::string wide = "t,a,b,c,d,e,f,g,h\n";
    for (int k = 0; k < 64; ++k) {
        wide += std::to_string(k * 0.01);
        for (int q = 1; q <= 8; ++q) wide += "," + std::to_string(wave(k * q));
        wide += "\n";
    }
    write_file(d / "w.csv", wide);
    const cli_result w = run_cli(d.path(), {"-q", "-n", "16", "-c", "1,2,3,4,5,6,7,8,9", "w.csv"});
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(list_files(d.path()).size(), 9u);
    const cli_result t = run_cli(d.path(), {"--table", "-"}, tone(1000));
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_TRUE(starts_with(t.out, "-\n  record    1000 samples, 0 to 9.99 s")) << t.out;
}

// ---------------------------------------------------------------------------
// Degrees of freedom and confidence bounds, the default segment they
// choose, the standard convention, the csv format and the unit's name.

namespace {

// Welch's effective degrees of freedom of K segments that overlap by half:
// 2K / (1 + 2 rho^2 (1 - 1/K)), rho 1/6 under the Hann window and 1/2
// under the rectangular one.
double welch(long K, bool hann)
{
    const double rho = hann ? 1.0 / 6.0 : 0.5;
    return 2.0 * K / (1.0 + 2.0 * rho * rho * (1.0 - 1.0 / K));
}

long segments_of(long n, long N)
{
    return N < n ? 0 : 1 + (N - n) / (n / 2);
}

// The largest n from 8 to 65536, at most N, with at least dof degrees of
// freedom; when none has, 8 or the largest power of two up to N below it.
long dof_segment(long N, bool hann, double dof, bool& short_of_dof)
{
    short_of_dof = false;
    for (long n = 65536; n >= 8; n /= 2)
        if (n <= N && welch(segments_of(n, N), hann) >= dof) return n;
    short_of_dof = true;
    long n = 2;
    while (n < 8 && 2 * n <= N) n *= 2;
    return n;
}

std::string g4(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.4g", v);
    return b;
}

// The value of "-opt V" in a, or fallback.
std::string option_value(const args& a, const std::string& opt, const std::string& fallback)
{
    for (std::size_t k = 0; k + 1 < a.size(); ++k)
        if (a[k] == opt) return a[k + 1];
    return fallback;
}

// Whether text is a number in its shortest round-trip form: it reads back
// as a finite double v, and no text with fewer significant digits reads
// back as v (a whole number may be written out in full where that is no
// longer than its exponent form).
bool is_shortest(const std::string& text, double& v)
{
    if (text.empty()) return false;
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    const std::string mantissa = text.substr(0, text.find_first_of("eE"));
    const bool point = mantissa.find('.') != std::string::npos;
    if (point && mantissa.back() == '0') return false;   // a trailing zero after the point
    const bool whole = !point && mantissa.size() == text.size();
    std::string digits;
    for (const char c : mantissa)
        if (c >= '0' && c <= '9') digits += c;
    digits.erase(0, digits.find_first_not_of('0'));
    const std::size_t last = digits.find_last_not_of('0');
    digits.erase(last == std::string::npos ? 0 : last + 1);
    const int significant = digits.empty() ? 1 : static_cast<int>(digits.size());
    for (int p = 1; p <= 17; ++p) {
        char b[40];
        const int len = std::snprintf(b, sizeof b, "%.*e", p - 1, v);
        if (std::strtod(b, nullptr) != v) continue;
        return p == significant || (whole && text.size() <= static_cast<std::size_t>(len));
    }
    return false;
}

// A csv file of the program: its "# key: value" lines in order, the header
// row, and each row's fields as written.
struct csv_file {
    std::vector<std::pair<std::string, std::string>> head;
    std::string header;
    std::vector<std::vector<std::string>> rows;
};

csv_file read_csv(const std::string& text)
{
    csv_file c;
    for (const auto& l : lines_of(text)) {
        if (c.header.empty() && starts_with(l, "# ")) {
            const std::size_t colon = l.find(": ");
            c.head.emplace_back(l.substr(2, colon - 2), colon == std::string::npos ? "" : l.substr(colon + 2));
        } else if (c.header.empty()) {
            c.header = l;
        } else {
            std::vector<std::string> f;
            std::size_t at = 0;
            for (std::size_t comma; (comma = l.find(',', at)) != std::string::npos; at = comma + 1)
                f.push_back(l.substr(at, comma - at));
            f.push_back(l.substr(at));
            c.rows.push_back(f);
        }
    }
    return c;
}

std::string head_value(const csv_file& c, const std::string& key)
{
    for (const auto& kv : c.head)
        if (kv.first == key) return kv.second;
    return "<none>";
}

std::string unquoted(const std::string& s)
{
    return s.size() >= 2 && s.front() == '"' ? s.substr(1, s.size() - 2) : s;
}

const char* const example = SPECTREL_SOURCE_DIR "/examples/vibration.txt";

}  // namespace

// Without -n or --df the segment is the largest whose average reaches the
// degrees of freedom asked (120, or --dof); a record too short for them
// gets 8 (or fewer samples, for fewer than 16) and a note. The figures are
// checked against Welch's formula written out above.
TEST(CliDof, DefaultSegmentReachesTheDegreesOfFreedom)
{
    struct c {
        long samples;
        args a;
        long n;   // by hand; dof_segment must agree
    };
    const std::vector<c> cases = {
        {1000, {}, 16},                   // 124 segments of 16: 235 dof; 61 of 32: 115.7
        {520, {}, 16},                    // 64 of 16: 121.4
        {519, {}, 8},                     // 63 of 16: 119.5
        {1000, {"-w", "rect"}, 16},       // 165.8 (rho 1/2); 61 of 32: 81.8
        {728, {"-w", "rect"}, 16},        // 90 of 16: 120.3
        {727, {"-w", "rect"}, 8},         // 89 of 16: 119.0
        {200000, {}, 4096},               // 96 segments: 182; 47 of 8192: 89.2
        {200000, {"-w", "rect"}, 4096},   // 128.4
        {1000, {"--dof", "235"}, 16},
        {1000, {"--dof", "236"}, 8},
        {1000, {"--dof", "30"}, 64},      // 30 segments: 56.9; 14 of 128: 26.6
        {70000, {"--dof", "2"}, 65536},   // one segment: 2
        {70000, {"--dof", "2.5"}, 32768},
        {1000, {"--convention", "standard", "--no-mean"}, 16},
        // Too short.
        {100, {}, 8},
        {22, {}, 8},
        {9, {}, 8},
        {5, {}, 4},
        {4, {"-w", "rect"}, 4},
        {1000, {"--dof", "1000"}, 8},
        {1000, {"--dof", "1e9", "-w", "rect"}, 8},
        // A segment given is not the default's: no note.
        {1000, {"-n", "512"}, 512},
        {1000, {"--df", "0.001"}, 512},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(std::to_string(cs.samples) + " samples: " + joined(cs.a));
        const bool hann = option_value(cs.a, "-w", "hann") == "hann";
        const std::string dof_text = option_value(cs.a, "--dof", "120");
        const double dof = std::strtod(dof_text.c_str(), nullptr);
        const bool chosen = option_value(cs.a, "-n", "").empty() && option_value(cs.a, "--df", "").empty();
        bool short_of_dof = false;
        if (chosen) {
            EXPECT_EQ(dof_segment(cs.samples, hann, dof, short_of_dof), cs.n);
        }
        const long K = segments_of(cs.n, cs.samples);
        const double nu = welch(K, hann);
        const std::string note = "the record is too short for " + g4(dof) + " degrees of freedom: n = " +
                                 std::to_string(cs.n) + " gives " + g4(nu);

        tempdir d;
        write_file(d / "rec.txt", tone(static_cast<int>(cs.samples)));
        args a = cs.a;
        a.insert(a.end(), {"--json", "-o", "rec.psd", "rec.txt"});
        const cli_result r = run_cli(d.path(), a);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(json_int(r.out, "n"), cs.n) << r.out;
        EXPECT_EQ(json_int(r.out, "averages"), K);
        EXPECT_NEAR(json_number(r.out, "dof"), nu, 1e-12 * nu);
        EXPECT_EQ(json_field(r.out, "dof_note"), short_of_dof ? "\"" + note + "\"" : "") << r.out;

        // The summary says the same.
        a = cs.a;
        a.insert(a.end(), {"-o", "rec.psd", "rec.txt"});
        const cli_result s = run_cli(d.path(), a);
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_TRUE(contains(s.out, "\n  dof       " + g4(nu) + "; 90 % bounds of each line: ")) << s.out;
        EXPECT_EQ(contains(s.out, "\n  note      " + note + "\n"), short_of_dof) << s.out;
        EXPECT_EQ(contains(s.out, "  note  "), short_of_dof) << s.out;
    }
}

// The dof line of the summary with the chi-square factors of each line's
// bounds (the figures from scipy.stats.chi2), the standard convention's
// line, and the same settings in JSON.
TEST(CliDof, SummaryAndJsonTellTheBoundsAndConvention)
{
    struct c {
        std::string input;
        args a;
        std::string dof_line;   // after "  dof       "
        std::string note;       // after "  note      ", or empty
        double confidence;
    };
    const std::vector<c> cases = {
        {example, {}, "182; 90 % bounds of each line: 0.8486 to 1.199 times its PSD", "", 0.9},
        {example, {"--confidence", "0.8"}, "182; 80 % bounds of each line: 0.8799 to 1.152 times its PSD", "", 0.8},
        {example, {"--convention", "standard"}, "182; 90 % bounds of each line: 0.8486 to 1.199 times its PSD", "",
         0.9},
        {"short.txt", {}, "7.68; 90 % bounds of each line: 0.5103 to 3.013 times its PSD",
         "the record is too short for 120 degrees of freedom: n = 8 gives 7.68", 0.9},
        {"short.txt", {"--convention", "standard", "-w", "rect", "--no-mean"},
         "5.818; 90 % bounds of each line: 0.4723 to 3.771 times its PSD",
         "the record is too short for 120 degrees of freedom: n = 8 gives 5.818", 0.9},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.input + " " + joined(cs.a));
        tempdir d;
        write_file(d / "short.txt", tone(22));
        args a = cs.a;
        a.insert(a.end(), {"-o", "out.psd", cs.input});
        const cli_result r = run_cli(d.path(), a);
        ASSERT_EQ(r.status, 0) << r.err;
        const bool standard = contains(joined(cs.a), "standard");
        const auto ls = lines_of(r.out);
        ASSERT_GE(ls.size(), 6u) << r.out;
        EXPECT_TRUE(starts_with(ls[2], "  segments  ")) << r.out;
        EXPECT_EQ(ls[3], "  dof       " + cs.dof_line);
        std::size_t next = 4;
        if (!cs.note.empty()) {
            EXPECT_EQ(ls[next++], "  note      " + cs.note);
        }

        a = cs.a;
        a.insert(a.end(), {"--json", "-o", "out.psd", cs.input});
        const cli_result j = run_cli(d.path(), a);
        ASSERT_EQ(j.status, 0) << j.err;
        EXPECT_EQ(json_number(j.out, "confidence"), cs.confidence);
        EXPECT_EQ(json_field(j.out, "convention"), standard ? "\"standard\"" : "\"classic\"");
        EXPECT_EQ(json_field(j.out, "unit"), "null");
        if (standard) {
            // fs: the whole record's (N - 1) / (last time - first time).
            const double fs = (json_number(j.out, "samples") - 1) /
                              (json_number(j.out, "time_last") - json_number(j.out, "time_first"));
            EXPECT_EQ(json_number(j.out, "fs"), fs) << j.out;
            char b[160];
            const long n = static_cast<long>(json_number(j.out, "n"));
            std::snprintf(b, sizeof b, "  standard  fs %.9g samples/s, df fs/n, lines 0 to n/2, overlap 50 %% (%ld samples)",
                          fs, n / 2);
            ASSERT_LT(next, ls.size());
            EXPECT_EQ(ls[next++], b);
            EXPECT_EQ(json_number(j.out, "df"), fs / json_number(j.out, "n"));
        } else {
            EXPECT_EQ(json_field(j.out, "fs"), "");
            EXPECT_FALSE(contains(r.out, "standard")) << r.out;
            // The classic df is the first segment's, 1/((n-1) dt) with dt
            // from its span; the JSON's dt is the whole record's.
            EXPECT_NEAR(json_number(j.out, "df"), 1.0 / ((json_number(j.out, "n") - 1) * json_number(j.out, "dt")),
                        1e-9 * json_number(j.out, "df"));
        }
        ASSERT_LT(next, ls.size());
        EXPECT_TRUE(starts_with(ls[next], "  peak      ")) << r.out;
    }

    // A table without a time column: fs is the rate given.
    tempdir d;
    std::string amps = "acc\n";
    for (int k = 0; k < 3000; ++k) amps += std::to_string(wave(k)) + "\n";
    write_file(d / "amp.txt", amps);
    const cli_result r =
        run_cli(d.path(), {"--json", "--convention", "standard", "-c", "1", "--rate", "2560", "-n", "256", "amp.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_field(r.out, "fs"), "2560");
    EXPECT_EQ(json_field(r.out, "df"), "10");
}

// --format csv: the settings as "# key: value" lines, the header, then one
// row per line of the PSD file (and Nyquist in the standard convention),
// each value in its shortest round-trip form; the figures those of the
// JSON object, the values those the PSD file shows to 5 digits.
TEST(CliCsv, HeadAndRowsAgreeWithJsonAndThePsdFile)
{
    struct c {
        std::string content;
        args a;
        std::vector<std::string> labels;   // several columns: their names
    };
    const std::vector<c> cases = {
        {tone(1000), {"-n", "64"}, {}},
        {tone(1000), {"-n", "32", "--no-mean", "-w", "rect", "--confidence", "0.99"}, {}},
        {tone(1000), {"--convention", "standard", "-n", "64"}, {}},
        {tone(1000), {"--convention", "standard", "--no-mean", "-w", "rect", "--confidence", "0.8"}, {}},
        {tone(22), {}, {}},   // too short for the default's 120 degrees of freedom
        {triaxial(500, "t,x,y,z"), {"-n", "32", "-c", "1,2,3,4", "--convention", "standard"}, {"x", "y", "z"}},
    };
    tempdir v;
    const std::string version = lines_of(run_cli(v.path(), {"--version"}).out).at(0);
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a));
        const bool several = !cs.labels.empty();
        const bool standard = contains(joined(cs.a), "standard");
        tempdir d;
        write_file(d / "rec.txt", cs.content);
        args a = cs.a;
        a.insert(a.end(), {"--format", "csv", "--json", "-o", several ? "{col}.csv" : "out.csv", "rec.txt"});
        const cli_result r = run_cli(d.path(), a);
        ASSERT_EQ(r.status, 0) << r.err;
        a = cs.a;
        a.insert(a.end(), {"-q", "-o", several ? "{col}.psd" : "out.psd", "rec.txt"});
        ASSERT_EQ(run_cli(d.path(), a).status, 0);

        const auto objects = lines_of(r.out);
        const std::vector<std::string> names = several ? cs.labels : std::vector<std::string>{"out"};
        ASSERT_EQ(objects.size(), names.size()) << r.out;
        for (std::size_t q = 0; q < names.size(); ++q) {
            SCOPED_TRACE(names[q]);
            const std::string& js = objects[q];
            const csv_file f = read_csv(read_file(d / (names[q] + ".csv")));
            std::vector<std::string> keys;
            for (const auto& kv : f.head) keys.push_back(kv.first);
            // The column's name even for a record of (time, amplitude) pairs.
            std::vector<std::string> want_keys = {"input", "column", "samples", "sample_rate", "n", "df",
                                                  "window", "mean_removal", "convention", "averages", "dof",
                                                  "confidence", "rms", "unit"};
            if (standard) want_keys.push_back("overlap_pct");
            want_keys.insert(want_keys.end(), {"stationarity", "program"});
            EXPECT_EQ(keys, want_keys);
            EXPECT_EQ(head_value(f, "input"), "\"rec.txt\"");
            EXPECT_EQ(head_value(f, "column"), "\"" + (several ? cs.labels[q] : std::string("2")) + "\"");
            for (const char* k : {"samples", "n", "df", "mean_removal", "averages", "dof", "confidence", "rms"})
                EXPECT_EQ(head_value(f, k), json_field(js, k)) << k;
            EXPECT_EQ(head_value(f, "sample_rate"), json_field(js, standard ? "fs" : "sample_rate"));
            EXPECT_EQ(head_value(f, "window"), unquoted(json_field(js, "window")));
            EXPECT_EQ(head_value(f, "convention"), unquoted(json_field(js, "convention")));
            EXPECT_EQ(head_value(f, "unit"), "\"unit\" (psd in unit^2/Hz)");
            EXPECT_EQ(head_value(f, "program"), version);
            EXPECT_EQ(f.header, "frequency,psd,dof,lower,upper");

            const long n = json_int(js, "n");
            const auto psd = lines_of(read_file(d / (names[q] + ".psd")));
            ASSERT_EQ(psd.size(), static_cast<std::size_t>(standard ? n / 2 + 1 : n / 2));
            ASSERT_EQ(f.rows.size(), psd.size());
            const double df = std::strtod(head_value(f, "df").c_str(), nullptr);
            const double nu = json_number(js, "dof");
            // The factors of the lines between DC and Nyquist, from line 1.
            ASSERT_GE(f.rows.size(), 3u);
            const double psd1 = std::strtod(f.rows[1][1].c_str(), nullptr);
            ASSERT_GT(psd1, 0.0);
            const double lower = std::strtod(f.rows[1][3].c_str(), nullptr) / psd1;
            const double upper = std::strtod(f.rows[1][4].c_str(), nullptr) / psd1;
            EXPECT_LT(lower, 1.0);
            EXPECT_GT(upper, 1.0);
            for (std::size_t k = 0; k < f.rows.size(); ++k) {
                SCOPED_TRACE("line " + std::to_string(k));
                const auto& row = f.rows[k];
                ASSERT_EQ(row.size(), 5u);
                double x[5];
                for (int i = 0; i < 5; ++i) EXPECT_TRUE(is_shortest(row[i], x[i])) << row[i];
                EXPECT_EQ(x[0], static_cast<double>(k) * df);
                char line[80];
                std::snprintf(line, sizeof line, "%10.4e %10.4e ", x[0], x[1]);
                EXPECT_EQ(psd[k], line);
                // DC, and Nyquist where written, have half the degrees of
                // freedom and wider bounds.
                const bool edge = k == 0 || (standard && k + 1 == f.rows.size());
                if (edge) {
                    EXPECT_EQ(x[2], nu / 2);
                } else {
                    EXPECT_EQ(row[2], json_field(js, "dof"));
                }
                if (x[1] > 0 && !edge) {
                    // The same factors on every line.
                    EXPECT_NEAR(x[3] / x[1], lower, 1e-14);
                    EXPECT_NEAR(x[4] / x[1], upper, 1e-14);
                } else if (x[1] > 0) {
                    EXPECT_LT(x[3] / x[1], lower);
                    EXPECT_GT(x[4] / x[1], upper);
                } else {
                    EXPECT_EQ(x[3], 0.0);
                    EXPECT_EQ(x[4], 0.0);
                }
            }
        }
    }
}

// At 25.6 kHz and 65536 samples per segment the step is under 0.4 Hz: the
// PSD file's 5 digits write several lines at one frequency, the csv's
// shortest forms keep every line's own.
TEST(CliCsv, EveryRowHasItsOwnFrequency)
{
    tempdir d;
    std::string amps;
    for (int k = 0; k < 65600; ++k) amps += std::to_string(wave(k)) + "\n";
    write_file(d / "fast.txt", amps);
    for (const char* conv : {"classic", "standard"}) {
        SCOPED_TRACE(conv);
        const args common = {"-q", "-c", "1", "--rate", "25600", "-n", "65536", "--convention", conv};
        args a = common;
        a.insert(a.end(), {"--format", "csv", "-o", "fast.csv", "fast.txt"});
        ASSERT_EQ(run_cli(d.path(), a).status, 0);
        a = common;
        a.insert(a.end(), {"-o", "fast.psd", "fast.txt"});
        ASSERT_EQ(run_cli(d.path(), a).status, 0);

        std::size_t repeated = 0;
        std::string before;
        for (const auto& l : lines_of(read_file(d / "fast.psd"))) {
            const std::string freq = l.substr(0, l.find_first_of(' ', 1));
            repeated += freq == before;
            before = freq;
        }
        EXPECT_GT(repeated, 1000u);

        const csv_file f = read_csv(read_file(d / "fast.csv"));
        const double df = std::strtod(head_value(f, "df").c_str(), nullptr);
        EXPECT_EQ(df, std::string(conv) == "standard" ? 25600.0 / 65536 : 25600.0 / 65535);
        ASSERT_EQ(f.rows.size(), std::string(conv) == "standard" ? 32769u : 32768u);
        double last = -1.0;
        for (std::size_t k = 0; k < f.rows.size(); ++k) {
            const double freq = std::strtod(f.rows[k][0].c_str(), nullptr);
            if (!(freq > last) || freq != static_cast<double>(k) * df) {
                ADD_FAILURE() << "row " << k << ": frequency " << f.rows[k][0] << " after " << last;
                break;
            }
            last = freq;
        }
    }
}

// The csv's default name: INPUT's stem with .psd.csv, per column
// stem.COLUMN.psd.csv; -o as given, - for standard output.
TEST(CliCsv, DefaultNamesEndInPsdCsv)
{
    struct c {
        std::string input;
        args a;
        std::vector<std::string> outputs;
    };
    const std::vector<c> cases = {
        {"rec.txt", {}, {"rec.psd.csv"}},
        {"dir/run.1.txt", {}, {"dir/run.1.psd.csv"}},
        {"dir/.hidden", {}, {"dir/.hidden.psd.csv"}},
        {"noext", {}, {"noext.psd.csv"}},
        {"rec.txt", {"-o", "dir/given.txt"}, {"dir/given.txt"}},
        {"tri.csv", {"-c", "1,2,4"}, {"tri.x.psd.csv", "tri.z.psd.csv"}},
        {"tri.csv", {"-c", "1,3,2", "-o", "dir/{col}"}, {"dir/y", "dir/x"}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.input + " " + joined(cs.a));
        tempdir d;
        mkdir((d / "dir").c_str(), 0755);
        write_file(d / cs.input, contains(cs.input, "tri") ? triaxial(300, "t,x,y,z") : tone(300));
        args a = cs.a;
        a.insert(a.end(), {"--format", "csv", "-n", "16", cs.input});
        const cli_result r = run_cli(d.path(), a);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> want = {cs.input};
        for (const auto& o : cs.outputs) {
            EXPECT_TRUE(contains(r.out, "  output    " + o + "\n")) << r.out;
            EXPECT_EQ(read_csv(read_file(d / o)).header, "frequency,psd,dof,lower,upper") << o;
            want.push_back(o);
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list_files(d.path()), want);
    }

    // To standard output: the csv there, the summary on standard error.
    recdir w;
    const cli_result r = run_cli(w.dir.path(), {"--format", "csv", "-n", "16", "-o", "-", "rec.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(r.out, "# input: \"rec.txt\"\n")) << r.out;
    EXPECT_EQ(read_csv(r.out).rows.size(), 8u);
    EXPECT_TRUE(contains(r.err, "  output    standard output\n")) << r.err;
    EXPECT_EQ(list_files(w.dir.path()), std::vector<std::string>{"rec.txt"});
}

// --unit names the amplitude's unit in the summary (the peak in UNIT^2/Hz,
// (UNIT)^2/Hz for a unit of several parts, the rms in UNIT), in JSON (null
// without it) and in the csv; with --integrate, the integral's unit.
TEST(CliUnit, NameInSummaryJsonAndCsv)
{
    struct c {
        args a;
        std::string name;   // as shown
        std::string json;   // the JSON value
        std::string psd;    // the PSD's unit
    };
    const std::vector<c> cases = {
        {{}, "unit", "null", "unit^2/Hz"},
        {{"--unit", "G"}, "G", "\"G\"", "G^2/Hz"},
        {{"--unit=m/s\xc2\xb2"}, "m/s\xc2\xb2", "\"m/s\xc2\xb2\"", "(m/s\xc2\xb2)^2/Hz"},
        {{"--unit", "in \"x\" \\"}, "in \"x\" \\", "\"in \\\"x\\\" \\\\\"", "(in \"x\" \\)^2/Hz"},
        // The integral's unit.
        {{"--unit", "m/s^2", "--integrate", "1"}, "m/s", "\"m/s\"", "(m/s)^2/Hz"},
        {{"--unit", "m/s^2", "--integrate", "2"}, "m", "\"m\"", "m^2/Hz"},
        {{"--unit", "G", "--integrate", "1"}, "G*s", "\"G*s\"", "(G*s)^2/Hz"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a));
        tempdir d;
        write_file(d / "tri.csv", triaxial(400, "t,x,y,z"));
        args a = cs.a;
        a.insert(a.end(), {"-n", "32", "-c", "1,2,3", "tri.csv"});
        const cli_result r = run_cli(d.path(), a);
        ASSERT_EQ(r.status, 0) << r.err;
        std::size_t peaks = 0;
        std::size_t rms = 0;
        for (const auto& l : lines_of(r.out)) {
            if (starts_with(l, "  peak      ")) {
                ++peaks;
                EXPECT_TRUE(contains(l, " Hz, ") && l.size() > cs.psd.size() + 1 &&
                            l.compare(l.size() - cs.psd.size() - 1, std::string::npos, " " + cs.psd) == 0)
                    << l;
            }
            if (starts_with(l, "  rms       ")) {
                ++rms;
                EXPECT_EQ(l.compare(l.size() - cs.name.size() - 1, std::string::npos, " " + cs.name), 0) << l;
            }
        }
        EXPECT_EQ(peaks, 2u) << r.out;
        EXPECT_EQ(rms, 2u) << r.out;

        a = cs.a;
        a.insert(a.end(), {"--json", "-n", "32", "-c", "1,2,3", "-o", "{col}.psd", "tri.csv"});
        const cli_result j = run_cli(d.path(), a);
        ASSERT_EQ(j.status, 0) << j.err;
        for (const auto& l : lines_of(j.out)) {
            const std::size_t at = l.find("\"unit\":");
            ASSERT_NE(at, std::string::npos) << l;
            EXPECT_TRUE(starts_with(l.substr(at + 7), cs.json + ",") || starts_with(l.substr(at + 7), cs.json + "}"))
                << l;
        }
        EXPECT_EQ(python_json(d.path(), j.out).status, 0);

        a = cs.a;
        a.insert(a.end(), {"-q", "--format", "csv", "-n", "32", "-c", "1,2,3", "-o", "{col}.csv", "tri.csv"});
        ASSERT_EQ(run_cli(d.path(), a).status, 0);
        const std::string quoted = cs.json == "null" ? "\"unit\"" : cs.json;
        EXPECT_EQ(head_value(read_csv(read_file(d / "y.csv")), "unit"),
                  quoted + " (psd in " + cs.psd + ")");
    }
}

namespace {

// The NAVMAT P-9492 screening profile, written with its slopes.
const char navmat_profile[] =
    "# NAVMAT P-9492 screen: 6.06 g rms\n"
    "20    +3 dB/oct\n"
    "80    0.04\n"
    "350   0.04\n"
    "2000  -3 dB/oct\n";

// Its level at f (g^2/Hz), worked out here on its own: 3 dB/oct is
// f^(3 / (10 log10 2)) on either side of the plateau. Outside the band the
// end levels go on flat.
double navmat_level(double f)
{
    const double b = 3.0 / (10.0 * std::log10(2.0));
    const double g = std::min(std::max(f, 20.0), 2000.0);
    if (g < 80.0) return 0.04 * std::pow(g / 80.0, b);
    if (g <= 350.0) return 0.04;
    return 0.04 * std::pow(g / 350.0, -b);
}

// In place, a[n] becomes the sum over k of a[k] e^(2 pi i k n / N) (N a
// power of two).
void inverse_fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    const double two_pi = 2.0 * std::acos(-1.0);
    for (std::size_t len = 2; len <= n; len <<= 1) {
        for (std::size_t q = 0; q < len / 2; ++q) {
            const double ang = two_pi * static_cast<double>(q) / static_cast<double>(len);
            const std::complex<double> w(std::cos(ang), std::sin(ang));
            for (std::size_t i = 0; i < n; i += len) {
                const std::complex<double> u = a[i + q];
                const std::complex<double> v = a[i + q + len / 2] * w;
                a[i + q] = u + v;
                a[i + q + len / 2] = u - v;
            }
        }
    }
}

// A record of random vibration to the NAVMAT screen, amplitudes times
// scale: 2^18 samples at 5000 samples/s (52.4 s), the sum of cosines at
// every multiple of df = 1/52.4 Hz from 10 to 2450 Hz, each of amplitude
// sqrt(2 S(f) df) so that its power S(f) df is the profile's over df, with
// phases from a fixed seed (std::mt19937's output is the same everywhere).
// The level runs on flat past the band's ends, so that the lines at its
// edges see the profile on both sides through the window.
std::string navmat_record(double scale)
{
    const std::size_t n = 1u << 18;
    const double fs = 5000.0;
    const double df = fs / static_cast<double>(n);
    std::mt19937 gen(20240616u);
    std::vector<std::complex<double>> c(n);
    const double two_pi = 2.0 * std::acos(-1.0);
    for (std::size_t k = 1; k < n / 2; ++k) {
        const double phase = two_pi * (static_cast<double>(gen()) / 4294967296.0);
        const double f = static_cast<double>(k) * df;
        if (f < 10.0 || f > 2450.0) continue;
        c[k] = std::polar(scale * std::sqrt(2.0 * navmat_level(f) * df), phase);
    }
    inverse_fft(c);
    std::string text;
    text.reserve(n * 26);
    char line[64];
    for (std::size_t q = 0; q < n; ++q) {
        std::snprintf(line, sizeof line, "%.6f %.7e\n", static_cast<double>(q) / fs, c[q].real());
        text += line;
    }
    return text;
}

// The object under key in a one-line JSON object (the program writes no
// blanks), as text; empty when absent.
std::string json_object(const std::string& line, const std::string& key)
{
    const std::size_t at = line.find("\"" + key + "\":{");
    if (at == std::string::npos) return {};
    const std::size_t b = line.find('{', at);
    return line.substr(b, line.find('}', b) + 1 - b);
}

// A folder holding the NAVMAT profile and records synthesised to it: on it
// (pass.txt) and 3.5 dB over it (high.txt). Made once, for every test here.
struct navmat_dir {
    tempdir dir;
    navmat_dir()
    {
        write_file(dir / "navmat.txt", navmat_profile);
        write_file(dir / "pass.txt", navmat_record(1.0));
        write_file(dir / "high.txt", navmat_record(std::pow(10.0, 3.5 / 20.0)));
    }
};

navmat_dir& navmat()
{
    static navmat_dir d;
    return d;
}

}  // namespace

// The NAVMAT screen: a record synthesised to it passes, the same record
// 3.5 dB over it fails with status 3, whether made so or scaled by --gain;
// status 1 for a record that fails wins over 3.
TEST(CliProfile, NavmatRecordPassesAndFailsAt3Point5DbOver)
{
    navmat_dir& d = navmat();
    const cli_result pass = run_cli(d.dir.path(), {"--profile", "navmat.txt", "--unit", "g", "--json", "pass.txt"});
    ASSERT_EQ(pass.status, 0) << pass.out << pass.err;
    const std::string p = json_object(pass.out, "profile");
    ASSERT_FALSE(p.empty()) << pass.out;
    EXPECT_EQ(json_field(p, "file"), "\"navmat.txt\"");
    EXPECT_EQ(json_field(p, "pass"), "true");
    EXPECT_EQ(json_int(p, "outside"), 0);
    // The lines from 20 to 2000 Hz at df = 1/((4096 - 1) 0.0002 s).
    const double df = json_number(pass.out, "df");
    EXPECT_EQ(json_int(pass.out, "n"), 4096);
    long inside = 0;
    for (int k = 1; k < 2048; ++k) inside += k * df >= 20.0 && k * df <= 2000.0;
    // Each line of the band is judged or an edge line: in the default
    // list mode the edge lines are not among the lines judged.
    EXPECT_EQ(json_int(p, "lines") + json_int(p, "edge_line_count"), inside);
    EXPECT_EQ(json_field(p, "edge_lines"), "\"list\"");
    EXPECT_GT(json_int(p, "edge_line_count"), 0);
    EXPECT_GT(inside, 1600);
    EXPECT_LT(std::fabs(json_number(p, "worst_db")), 2.0);
    EXPECT_NEAR(json_number(p, "profile_rms"), 6.06, 0.005);
    EXPECT_LT(std::fabs(json_number(p, "rms_error_pct")), 2.0);
    EXPECT_NEAR(json_number(p, "rms"), json_number(p, "profile_rms") * (1.0 + json_number(p, "rms_error_pct") / 100.0),
                1e-9);

    const double over = std::pow(10.0, 3.5 / 20.0);
    const cli_result high = run_cli(d.dir.path(), {"--profile", "navmat.txt", "--json", "high.txt"});
    const cli_result gained = run_cli(
        d.dir.path(), {"--profile", "navmat.txt", "--json", "--gain", std::to_string(over), "-o", "g.psd", "pass.txt"});
    for (const cli_result* r : {&high, &gained}) {
        EXPECT_EQ(r->status, 3) << r->out << r->err;
        EXPECT_EQ(r->err, "");
        const std::string h = json_object(r->out, "profile");
        EXPECT_EQ(json_field(h, "pass"), "false");
        EXPECT_GT(json_int(h, "outside"), json_int(h, "lines") / 2);
        EXPECT_GT(json_number(h, "worst_db"), 3.5);
        // sqrt(10^0.35) - 1 = 49.6 %, give or take the record's own error.
        EXPECT_NEAR(json_number(h, "rms_error_pct"), 100.0 * (over * (1.0 + json_number(p, "rms_error_pct") / 100.0) - 1.0),
                    0.01);
    }
    // The gain on the PSD and the amplitudes scaled in the record agree
    // to the record's digits.
    const double high_rms = json_number(json_object(high.out, "profile"), "rms");
    EXPECT_NEAR(json_number(json_object(gained.out, "profile"), "rms"), high_rms, 1e-6 * high_rms);

    // The summary says it, and the status of a run of several records is
    // 3 when one fails, 1 when one could not be analysed.
    const cli_result both = run_cli(d.dir.path(), {"--profile", "navmat.txt", "--unit", "g", "-n", "4096", "pass.txt",
                                                   "high.txt"});
    EXPECT_EQ(both.status, 3) << both.err;
    EXPECT_TRUE(contains(both.out, "  profile   navmat.txt, 20 to 2000 Hz: PASS\n")) << both.out;
    EXPECT_TRUE(contains(both.out, "  profile   navmat.txt, 20 to 2000 Hz: FAIL\n")) << both.out;
    EXPECT_TRUE(contains(both.out, " against the profile's 6.06437 g: ")) << both.out;
    const cli_result missing =
        run_cli(d.dir.path(), {"--profile", "navmat.txt", "-q", "-n", "4096", "high.txt", "none.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(run_cli(d.dir.path(), {"--profile", "navmat.txt", "-q", "-n", "4096", "pass.txt"}).status, 0);
    // Tolerances loose enough let 3.5 dB over pass; --tol +4,-1 holds every
    // line but not the rms.
    EXPECT_EQ(run_cli(d.dir.path(), {"--profile", "navmat.txt", "-q", "--tol", "6", "--rms-tol", "60", "high.txt"})
                  .status,
              0);
    const cli_result uneven =
        run_cli(d.dir.path(), {"--profile", "navmat.txt", "--json", "--tol", "+6,-1", "high.txt"});
    EXPECT_EQ(uneven.status, 3);
    EXPECT_EQ(json_int(json_object(uneven.out, "profile"), "outside"), 0);
    EXPECT_EQ(json_field(json_object(uneven.out, "profile"), "tol_down_db"), "1");
}

// The report's figures reach the JSON, the csv head and the summary from
// one computation: the verdict and the failing ranges, the profile's level
// at each line (empty outside its band), the bands, the peaks. The example
// record is noise with two tones (120 and 440 Hz): its peaks are the two
// tones, however many are asked, and no noise line near the band's edge.
TEST(CliReport, CsvJsonAndSummaryCarryOneReport)
{
    tempdir d;
    const std::string profile = SPECTREL_SOURCE_DIR "/examples/profile.txt";
    const args common = {"-n", "4096", "--profile", profile, "--peaks", "5", "--band", "100:1000", "--octave", "3"};
    args a = common;
    // The octave bands' file in the test's folder, not beside the example.
    a.insert(a.end(), {"--json", "--format", "csv", "-o", "v.csv", "--octave-file", "v.oct3.csv", example});
    const cli_result j = run_cli(d.path(), a);
    ASSERT_EQ(j.status, 3) << j.err;
    a = common;
    a.insert(a.end(), {"-o", "v.psd", example});
    const cli_result sum = run_cli(d.path(), a);
    ASSERT_EQ(sum.status, 3) << sum.err;

    const csv_file f = read_csv(read_file(d / "v.csv"));
    const std::string p = json_object(j.out, "profile");
    EXPECT_EQ(head_value(f, "verdict"), "FAIL");
    EXPECT_EQ(json_field(p, "pass"), "false");
    for (const char* k : {"lines", "outside", "worst_db", "worst_frequency", "profile_rms", "rms_error_pct",
                          "tol_up_db", "tol_down_db", "rms_tol_pct"})
        EXPECT_EQ(head_value(f, k), json_field(p, k)) << k;
    EXPECT_EQ(head_value(f, "band_rms"), json_field(p, "rms"));
    // The breakpoints as judged, in both: [F,LEVEL] for F,LEVEL.
    std::string breakpoints;
    for (const auto& kv : f.head)
        if (kv.first == "profile_breakpoint") breakpoints += std::string(breakpoints.empty() ? "" : ",") + "[" + kv.second + "]";
    EXPECT_FALSE(breakpoints.empty());
    EXPECT_TRUE(contains(j.out, "\"breakpoints\":[" + breakpoints + "],\"failing\":")) << j.out;

    // The failing ranges: the lines around each tone, in the JSON and the
    // csv alike, and in the summary.
    std::vector<std::string> failing;
    for (const auto& kv : f.head)
        if (kv.first == "failing") failing.push_back(kv.second);
    ASSERT_EQ(failing.size(), 2u);
    const std::size_t at = j.out.find("\"failing\":[");
    ASSERT_NE(at, std::string::npos);
    const std::string first = j.out.substr(at, j.out.find('}', at) - at);
    EXPECT_EQ(first, "\"failing\":[{\"low\":" + failing[0].substr(0, failing[0].find(',')) + ",\"high\":" +
                         failing[0].substr(failing[0].find(',') + 1, failing[0].rfind(',') - failing[0].find(',') - 1) +
                         ",\"worst_db\":" + failing[0].substr(failing[0].rfind(',') + 1) + ",\"lines\":4");
    // The worst first: the tone at 440 Hz holds the worst line.
    double lo = 0, hi = 0, worst = 0;
    ASSERT_EQ(std::sscanf(failing[0].c_str(), "%lf,%lf,%lf", &lo, &hi, &worst), 3);
    EXPECT_LT(lo, 440.0);
    EXPECT_GT(hi, 440.0);
    EXPECT_EQ(worst, json_number(p, "worst_db"));
    double lo2 = 0, hi2 = 0, worst2 = 0;
    ASSERT_EQ(std::sscanf(failing[1].c_str(), "%lf,%lf,%lf", &lo2, &hi2, &worst2), 3);
    EXPECT_LT(lo2, 120.0);
    EXPECT_GT(hi2, 120.0);
    EXPECT_LT(worst2, worst);
    EXPECT_TRUE(contains(sum.out, "  outside   438.339 to 442.002 Hz, worst +25.9 dB (4 lines)\n")) << sum.out;

    // The profile's level on each line of its band, nothing outside it.
    EXPECT_EQ(f.header, "frequency,psd,dof,lower,upper,profile");
    std::size_t in_band = 0;
    for (const auto& row : f.rows) {
        ASSERT_EQ(row.size(), 6u);
        const double fr = std::strtod(row[0].c_str(), nullptr);
        if (fr < 20.0 || fr > 2000.0 || fr == 0.0) {
            EXPECT_EQ(row[5], "") << fr;
        } else {
            ++in_band;
            if (fr >= 40.0 && fr <= 1600.0) {
                EXPECT_EQ(row[5], "0.0012") << fr;
            }
        }
    }
    EXPECT_EQ(static_cast<long>(in_band), json_int(p, "lines") + json_int(p, "edge_line_count"));
    EXPECT_EQ(head_value(f, "edge_line_count"), json_field(p, "edge_line_count"));
    EXPECT_EQ(head_value(f, "edge_lines"), "list");

    // The peaks: the two tones, most prominent first.
    std::vector<std::string> peaks;
    for (const auto& kv : f.head)
        if (kv.first == "peak") peaks.push_back(kv.second);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_EQ(peaks[0].substr(0, peaks[0].find(',')), json_field(j.out, "peak_frequency"));   // 439.56 Hz
    EXPECT_NEAR(std::strtod(peaks[1].c_str(), nullptr), 119.66, 0.01);
    EXPECT_TRUE(contains(j.out, "\"peaks\":[{\"frequency\":" + peaks[0].substr(0, peaks[0].find(',')))) << j.out;
    EXPECT_TRUE(contains(sum.out, "  peaks     2 standing 6 dB or more over the lines around them, 20 to 2000 Hz\n"))
        << sum.out;
    EXPECT_TRUE(contains(sum.out, "    439.56 Hz, 0.468261 unit^2/Hz, prominence ")) << sum.out;

    // The bands and octave bands, as the JSON gives them.
    EXPECT_TRUE(contains(j.out, "\"bands\":[{\"low\":100,\"high\":1000,\"rms\":" +
                                    head_value(f, "band").substr(9)))
        << head_value(f, "band");
    EXPECT_EQ(head_value(f, "octave"), "3");
}

// A profile that cannot be read or used ends the run before any record is
// read, with status 2 and its file and line.
TEST(CliProfile, BrokenProfileNamesItsLineAndEndsWithStatus2)
{
    struct c {
        std::string text;   // empty: no such file
        std::string err;
    };
    const std::vector<c> cases = {
        {"", "spectrel: p.txt: cannot open the profile: not a readable file\n"},
        {"# x\n20 0.01\n10 0.02\n", "spectrel: p.txt:3: the frequency '10' is not above the one before it ('20', line 2)\n"},
        {"20 0.01\n", "spectrel: p.txt: the profile holds one breakpoint (line 1); it needs at least two\n"},
        {"20 0.01 g^2/Hz\n", "spectrel: p.txt:1: expected FREQUENCY LEVEL or FREQUENCY SLOPE dB/oct, not '20 0.01 g^2/Hz'\n"},
        {"20 3 dB/oct\n40 -3 dB/oct\n",
         "spectrel: p.txt:1: no breakpoint gives a level, so no slope has a level at either end to follow from\n"},
        {std::string("20 0.01\n2000 0.01\0 junk\n", 24),
         "spectrel: p.txt:2: the line holds a NUL byte: '2000 0.01\\x00 junk'\n"},
        {"20 0.01\n\xEF\xBB\xBF" "2000 0.01\n",
         "spectrel: p.txt:2: expected FREQUENCY LEVEL or FREQUENCY SLOPE dB/oct, not '\\xEF\\xBB\\xBF2000 0.01'\n"},
        {"20 1e-320\n2000 1e-320\n",
         "spectrel: p.txt:1: the level '1e-320' is too small: levels start at 2.22507e-308\n"},
        {"20 1e308\n2000 1e308\n",
         "spectrel: p.txt:2: the levels are too large: the profile's mean square up to 2000 Hz is not a finite number\n"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.text);
        recdir w;
        if (!cs.text.empty()) write_file(w.dir / "p.txt", cs.text);
        const snapshot before = take(w.dir.path());
        const cli_result r = run_cli(w.dir.path(), {"--profile", "p.txt", "rec.txt"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, cs.err);
        EXPECT_EQ(take(w.dir.path()), before);
    }
}

// The report's notes reach the JSON as the csv head has them.
TEST(CliReport, NotesInJsonAsInCsv)
{
    recdir w;
    write_file(w.dir / "p.txt", "10 0.001\n100 0.001\n");
    const cli_result j =
        run_cli(w.dir.path(), {"--json", "-n", "64", "--profile", "p.txt", "--format", "csv", "rec.txt"});
    ASSERT_EQ(j.status, 3) << j.err;
    const csv_file f = read_csv(read_file(w.dir / "rec.psd.csv"));
    EXPECT_EQ(head_value(f, "note"), "\"the PSD's lines end at 49.2063 Hz, below the profile's 100 Hz\"");
    EXPECT_TRUE(contains(j.out, ",\"notes\":[" + head_value(f, "note") + "]}\n")) << j.out;
    // Without a note, no notes.
    const cli_result quiet = run_cli(w.dir.path(), {"--json", "-n", "64", "-o", "q.psd", "rec.txt"});
    EXPECT_FALSE(contains(quiet.out, "notes")) << quiet.out;
}

// --band: the rms over the lines from F1 to F2, the whole range giving
// the overall rms on the dot; the octave bands in the summary, the JSON and
// their csv file, which agree, and whose mean squares add up to no more
// than the whole.
TEST(CliBands, BandRmsAndOctaveBandsInSummaryJsonAndCsv)
{
    recdir w;
    const cli_result j = run_cli(w.dir.path(), {"--json", "-n", "64", "--band", "0:1000", "--band", "5:20", "--octave",
                                                "3", "--format", "csv", "rec.txt"});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_TRUE(contains(j.out, "\"bands\":[{\"low\":0,\"high\":1000,\"rms\":" + json_field(j.out, "rms") +
                                    ",\"note\":\"the PSD's lines end at 49.2063 Hz, below the band's 1000 Hz\"},"))
        << j.out;
    EXPECT_TRUE(contains(j.out, "\"octave\":3,\"octave_output\":\"rec.oct3.csv\",\"octave_bands\":[{\"center\":"));
    const csv_file oct = read_csv(read_file(w.dir / "rec.oct3.csv"));
    EXPECT_EQ(oct.header, "center,low,high,rms,psd");
    EXPECT_EQ(head_value(oct, "bands"), "1/3 octave, IEC 61260-1 base 10");
    EXPECT_EQ(head_value(oct, "input"), "\"rec.txt\"");
    ASSERT_FALSE(oct.rows.empty());
    std::string from_csv;
    double ms = 0.0;
    for (const auto& row : oct.rows) {
        ASSERT_EQ(row.size(), 5u);
        from_csv += std::string(from_csv.empty() ? "" : ",") + "{\"center\":" + row[0] + ",\"low\":" + row[1] +
                    ",\"high\":" + row[2] + ",\"rms\":" + row[3] + ",\"psd\":" + row[4] + "}";
        ms += std::pow(std::strtod(row[3].c_str(), nullptr), 2.0);
    }
    EXPECT_TRUE(contains(j.out, "\"octave_bands\":[" + from_csv + "]")) << j.out;
    // The bands at least a line (1.59 Hz) wide start at 7.08 Hz, above the
    // record's tone at 4.77 Hz (amplitude 2) and below the one at 17.5 Hz
    // (0.25, a mean square of 0.03125).
    const double rms = json_number(j.out, "rms");
    EXPECT_EQ(oct.rows.front()[1].substr(0, 5), "7.079");
    EXPECT_LT(ms, rms * rms);
    EXPECT_GT(ms, 0.9 * 0.03125);

    // The summary: a line per band, the octave table with its file.
    const cli_result s = run_cli(w.dir.path(), {"-n", "64", "--band", "5:20", "--octave", "1", "--octave-file",
                                                "bands.csv", "-o", "x.psd", "rec.txt"});
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string key = "{\"low\":5,\"high\":20,\"rms\":";
    const std::size_t at = j.out.find(key);
    ASSERT_NE(at, std::string::npos) << j.out;
    char want[96];
    std::snprintf(want, sizeof want, "  band      5 to 20 Hz: rms %.6g unit\n",
                  std::strtod(j.out.c_str() + at + key.size(), nullptr));
    EXPECT_TRUE(contains(s.out, want)) << s.out;
    EXPECT_TRUE(contains(s.out, "  octaves   1/1 octave (IEC 61260-1, base 10), in bands.csv\n")) << s.out;
    EXPECT_EQ(read_csv(read_file(w.dir / "bands.csv")).header, "center,low,high,rms,psd");
}

// A band that the PSD's lines cover only in part has its rms and a note;
// one with no line in it (above the last line, or between two) has no rms
// (null in the JSON) and a note that says why. The summary and the JSON
// say the same, and the run goes through.
TEST(CliBands, BandsBeyondTheLinesAreNoted)
{
    recdir w;
    struct c {
        std::string band;
        bool rms;
        std::string note;   // empty: none
    };
    // -n 64 at 100 samples/s: lines 1.5873 Hz apart, the last at 49.2063 Hz.
    const std::vector<c> cases = {
        {"10:20", true, ""},
        {"10:49.2", true, ""},
        {"40:60", true, "the PSD's lines end at 49.2063 Hz, below the band's 60 Hz"},
        {"49.21:70", false, "no line of the PSD in the band: its lines end at 49.2063 Hz"},
        {"2:3", false, "no line of the PSD in the band: its lines are 1.5873 Hz apart"},
        {"0:1", false, "no line of the PSD in the band: its lines are 1.5873 Hz apart"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.band);
        for (const bool p2p : {false, true}) {
            args a = {"-n", "64", "--band", cs.band, "-o", "x.psd", "rec.txt"};
            if (p2p) a.insert(a.begin(), {"--integrate", "2"});
            const cli_result s = run_cli(w.dir.path(), a);
            ASSERT_EQ(s.status, 0) << s.err;
            a.insert(a.begin(), "--json");
            const cli_result j = run_cli(w.dir.path(), a);
            ASSERT_EQ(j.status, 0) << j.err;
            const std::string line =
                "  band      " + std::string(cs.band).replace(cs.band.find(':'), 1, " to ") + " Hz: ";
            const std::string key = "\"high\":" + cs.band.substr(cs.band.find(':') + 1) + ",\"rms\":";
            EXPECT_TRUE(contains(s.out, line + (cs.rms ? "rms " : "no rms\n"))) << s.out;
            EXPECT_EQ(contains(j.out, key + "null"), !cs.rms) << j.out;
            EXPECT_EQ(contains(j.out, "\"peak_to_peak\":null"), p2p && !cs.rms) << j.out;
            if (cs.note.empty()) {
                EXPECT_FALSE(contains(s.out, "  note")) << s.out;
                EXPECT_FALSE(contains(j.out, "\"note\"")) << j.out;
            } else {
                EXPECT_TRUE(contains(s.out, "\n  note      " + cs.note + "\n")) << s.out;
                EXPECT_TRUE(contains(j.out, ",\"note\":\"" + cs.note + "\"}]")) << j.out;
            }
        }
    }
}

// Every output of a run is apart from the profile and the inputs, the
// octave bands' file too: refused before anything is written.
TEST(CliBands, OutputsNeverReplaceTheProfileOrAnInput)
{
    struct c {
        args a;
        std::string err;
    };
    const std::vector<c> cases = {
        {{"--profile", "p.txt", "-o", "p.txt", "rec.txt"},
         "spectrel: p.txt: the output would replace the profile p.txt\n"},
        {{"--profile", "p.txt", "--stats", "./p.txt", "rec.txt"},
         "spectrel: ./p.txt: the statistics file would replace the profile p.txt\n"},
        {{"--profile", "p.txt", "--octave", "3", "--octave-file", "p.txt", "rec.txt"},
         "spectrel: p.txt: the octave band file would replace the profile p.txt\n"},
        {{"--octave", "3", "--octave-file", "rec.txt", "rec.txt"},
         "spectrel: rec.txt: the octave band file would replace the input rec.txt\n"},
        {{"--octave", "3", "--format", "csv", "rec.txt", "rec.oct3.csv"},
         "spectrel: rec.oct3.csv: the octave band file would replace the input rec.oct3.csv\n"},
        {{"--octave", "6", "--octave-file", "o.csv", "-o", "o.csv", "rec.txt"},
         "spectrel: o.csv: the octave band file would replace the PSD file\n"},
        {{"--octave", "6", "--octave-file", "o.csv", "--stats", "o.csv", "rec.txt"},
         "spectrel: o.csv: the octave band file would replace the statistics file\n"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(joined(cs.a));
        recdir w;
        write_file(w.dir / "p.txt", "10 1\n100 1\n");
        write_file(w.dir / "rec.oct3.csv", tone(300));
        const snapshot before = take(w.dir.path());
        const cli_result r = run_cli(w.dir.path(), cs.a);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, cs.err)) << r.err;
        // Only what the second input of a run of two may leave.
        snapshot after = take(w.dir.path());
        after.erase("rec.oct3.psd.csv");
        after.erase("rec.oct3.oct3.csv");
        EXPECT_EQ(after, before);
    }
}

// --gain 1 leaves every byte as it was; --gain 2 makes every line 4 times
// (exactly: a power of two), the statistics' mean, deviation and rms twice,
// the kurtosis as it was.
TEST(CliGain, PsdStatisticsAndFiguresScaled)
{
    recdir w;
    ASSERT_EQ(run_cli(w.dir.path(), {"-q", "-n", "64", "--format", "csv", "-o", "a.csv", "--stats", "a.st", "rec.txt"})
                  .status,
              0);
    ASSERT_EQ(run_cli(w.dir.path(), {"-q", "-n", "64", "--gain", "1", "--format", "csv", "-o", "b.csv", "--stats",
                                     "b.st", "rec.txt"})
                  .status,
              0);
    ASSERT_EQ(run_cli(w.dir.path(), {"-q", "-n", "64", "-o", "a.psd", "rec.txt"}).status, 0);
    ASSERT_EQ(run_cli(w.dir.path(), {"-q", "-n", "64", "--gain=1.0", "-o", "b.psd", "rec.txt"}).status, 0);
    EXPECT_EQ(read_file(w.dir / "a.csv"), read_file(w.dir / "b.csv"));
    EXPECT_EQ(read_file(w.dir / "a.st"), read_file(w.dir / "b.st"));
    EXPECT_EQ(read_file(w.dir / "a.psd"), read_file(w.dir / "b.psd"));

    const cli_result two = run_cli(w.dir.path(), {"-n", "64", "--gain", "2", "--format", "csv", "-o", "c.csv",
                                                  "--stats", "c.st", "--json", "rec.txt"});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(json_field(two.out, "gain"), "2");
    const csv_file a = read_csv(read_file(w.dir / "a.csv"));
    const csv_file c = read_csv(read_file(w.dir / "c.csv"));
    EXPECT_EQ(head_value(c, "gain"), "2");
    ASSERT_EQ(a.rows.size(), c.rows.size());
    for (std::size_t k = 0; k < a.rows.size(); ++k)
        for (std::size_t q = 1; q < 5; ++q) {
            if (q == 2) continue;   // dof
            EXPECT_EQ(4.0 * std::strtod(a.rows[k][q].c_str(), nullptr), std::strtod(c.rows[k][q].c_str(), nullptr))
                << k << " " << q;
        }
    const csv_file sa = read_csv(read_file(w.dir / "a.st"));
    const csv_file sc = read_csv(read_file(w.dir / "c.st"));
    ASSERT_EQ(sa.rows.size(), sc.rows.size());
    ASSERT_FALSE(sa.rows.empty());
    for (std::size_t k = 0; k < sa.rows.size(); ++k) {
        for (std::size_t q = 1; q < 4; ++q)
            EXPECT_EQ(2.0 * std::strtod(sa.rows[k][q].c_str(), nullptr), std::strtod(sc.rows[k][q].c_str(), nullptr));
        EXPECT_EQ(sa.rows[k][4], sc.rows[k][4]);
    }
}

// A sine of amplitude A at f0, a line of the standard convention: the
// velocity's rms A/(sqrt 2 2 pi f0), the displacement's A/(sqrt 2 (2 pi
// f0)^2) and its peak-to-peak 6 rms, in m/s and m; the PSD file is the
// integral's.
TEST(CliIntegrate, SinesOnAndBetweenLinesToVelocityAndDisplacement)
{
    tempdir d;
    const double fs = 1000.0;
    const double A = 3.0;
    const double pi2 = 2.0 * std::acos(-1.0);
    // A tone on line 100 of 1024 and one between lines 140 and 141: the
    // integrals divide each line at its bin's frequency k fs/n (in the
    // classic convention too, whose df is n/(n-1) times that), and their
    // figures cover the band above DC's leakage, where the mean's residue
    // would otherwise dominate a displacement.
    for (const double f0 : {100.0 * fs / 1024.0, 137.3}) {
        std::string rec;
        char row[64];
        for (int q = 0; q < 16384; ++q) {
            std::snprintf(row, sizeof row, "%.9f %.10f\n", q / fs, A * std::sin(pi2 * f0 * q / fs));
            rec += row;
        }
        write_file(d / "sine.txt", rec);
        const double omega = pi2 * f0;
        for (const std::string conv : {"classic", "standard"})
            for (const std::string mean : {"--mean", "--no-mean"})
                for (const std::string window : {"rect", "hann"})
                    for (const int integrals : {1, 2}) {
                        // The rectangular window's leakage, magnified at the
                        // lowest lines, spoils the integral of a tone between lines.
                        if (window == "rect" && f0 == 137.3) continue;
                        SCOPED_TRACE(std::to_string(f0) + " " + conv + " " + mean + " " + window + " " +
                                     std::to_string(integrals));
                        const args a = {"-n",    "1024", "--convention", conv, mean, "-w", window,
                                        "--unit", "m/s^2", "--json", "--integrate", std::to_string(integrals),
                                        "-o",    "i.psd", "sine.txt"};
                        const cli_result r = run_cli(d.path(), a);
                        ASSERT_EQ(r.status, 0) << r.err;
                        const double want = A / (std::sqrt(2.0) * std::pow(omega, integrals));
                        EXPECT_NEAR(json_number(r.out, "rms"), want, 1e-3 * want);
                        EXPECT_EQ(json_field(r.out, "unit"), integrals == 1 ? "\"m/s\"" : "\"m\"");
                        EXPECT_EQ(json_int(r.out, "integrate"), integrals);
                        if (integrals == 2)
                            EXPECT_EQ(json_number(r.out, "peak_to_peak"), 6.0 * json_number(r.out, "rms"));
                        else
                            EXPECT_EQ(json_field(r.out, "peak_to_peak"), "");
                        EXPECT_TRUE(contains(r.out, "\"from\":\"default\"")) << r.out;
                        // The band starts a few lines above DC.
                        const double step = json_number(r.out, "df");
                        EXPECT_EQ(json_number(r.out, "low"), (window == "hann" ? 4 : 3) * step);
                        // The file written is the integral's, its peak line at the tone.
                        EXPECT_NEAR(json_number(r.out, "peak_frequency"), f0, step);
                        double top = 0.0;
                        for (const auto& l : lines_of(read_file(d / "i.psd")))
                            if (std::strtod(l.c_str(), nullptr) >= json_number(r.out, "low") * (1 - 1e-4))
                                top = std::max(top, std::strtod(l.c_str() + 11, nullptr));
                        EXPECT_NEAR(top, json_number(r.out, "peak_psd"), 1e-4 * top);
                    }
    }
    // The summary's lines for displacement: the band named, from --fmin
    // here, and the figure over every line labelled as such.
    const cli_result s =
        run_cli(d.path(), {"-n", "1024", "--unit", "m/s^2", "--integrate", "2", "--fmin", "20", "-o", "i.psd", "sine.txt"});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_TRUE(contains(s.out, "  integral  displacement: the PSD of the second time integral, each line / (2 pi "
                                "f)^4, DC 0\n            f = k fs/n, each bin's own frequency\n"))
        << s.out;
    EXPECT_TRUE(contains(s.out, "  band      20.5279 to 499.511 Hz: the integral's peak, rms and p-p (from --fmin to the top)\n")) << s.out;
    EXPECT_TRUE(contains(s.out, " m (6 x rms: three sigma either way)\n  all lines rms ")) << s.out;
    // A band above every line: no figures, said so (null in the JSON).
    const cli_result none = run_cli(d.path(), {"-n", "1024", "--integrate", "2", "--fmin", "1e9", "--json", "-o",
                                                "i.psd", "sine.txt"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_TRUE(contains(none.out, "\"rms\":null,")) << none.out;
    EXPECT_TRUE(contains(none.out, "\"peak_to_peak\":null,")) << none.out;
    // The csv head carries the JSON's peak-to-peak and band, so that a page
    // draws them; null when the band has no line.
    for (const std::string fmin : {"20", "1e9"}) {
        const cli_result c = run_cli(d.path(), {"-n", "1024", "--integrate", "2", "--fmin", fmin, "--json", "--format",
                                                "csv", "-o", "i.csv", "sine.txt"});
        ASSERT_EQ(c.status, 0) << c.err;
        const csv_file f = read_csv(read_file(d / "i.csv"));
        EXPECT_EQ(head_value(f, "peak_to_peak"), json_field(c.out, "peak_to_peak")) << fmin;
        EXPECT_EQ(head_value(f, "integral_band"), json_field(c.out, "low") + "," + json_field(c.out, "high"));
    }
    const cli_result one =
        run_cli(d.path(), {"-n", "1024", "--integrate", "1", "--format", "csv", "-o", "v.csv", "sine.txt"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(head_value(read_csv(read_file(d / "v.csv")), "peak_to_peak"), "<none>");
    // --fmin without an integral is a mistake.
    EXPECT_EQ(run_cli(d.path(), {"--fmin", "20", "sine.txt"}).status, 2);
}
