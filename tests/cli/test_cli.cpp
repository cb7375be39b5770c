// Whole runs of the built program's command line: each option, each exit
// status and each error message, the files it leaves, and PSD files compared
// byte for byte with what the console dialogue writes for the same record
// and answers.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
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

// Each line of json_lines, read as strict UTF-8, parsed by Python's json
// module; per line, its keys
// joined by commas, a blank, and ascii() of its "input". Python's own error
// text when a line is not valid JSON.
cli_result python_json(const std::string& dir, const std::string& json_lines)
{
    const std::string script =
        "import json,sys\n"
        "for l in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
        "    o = json.loads(l)\n"
        "    print(','.join(o.keys()), ascii(o['input']))\n";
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
    "peak_frequency,peak_psd,rms";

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
        {"-c", "1,x", "rec.txt"},
        {"-c", "2", "rec.txt"},
        {"-c", "1,2", "--rate", "100", "rec.txt"},
        {"--rate", "100", "rec.txt"},
        {"-c", "2", "--rate", "-5", "rec.txt"},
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
    recdir w;
    const cli_result v = run_cli(w.dir.path(), {"--version"});
    EXPECT_EQ(lines_of(v.out).size(), 1u) << v.out;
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
        {1000, {}, 32},     // 1000/32 = 31 segments, 62 dof; 64 gives 30
        {512, {}, 32},      // 16 segments of 32: exactly 32 dof
        {511, {}, 16},      // 15 segments of 32: 30 dof
        {100, {}, 8},       // no row reaches 32 dof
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
        {{}, 32, 1, 2},   // the defaults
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
    // A quote, a backslash, a newline and a byte that is not UTF-8.
    const std::string odd = "q\"b\\s\nl\xff.txt";
    write_file(d / "rec.txt", tone(1000));
    write_file(d / odd, tone(300));
    write_file(d / "nan.txt", "0 1\n0.1 2\n0.2 nan\n0.3 1\n0.4 1\n0.5 1\n0.6 1\n0.7 1\n0.8 1\n0.9 1\n");
    const cli_result r = run_cli(d.path(), {"--json", "-n", "8", "rec.txt", odd, "missing.txt", "nan.txt"});
    EXPECT_EQ(r.status, 1);
    const auto ls = lines_of(r.out);
    ASSERT_EQ(ls.size(), 4u) << r.out;

    const cli_result py = python_json(d.path(), r.out);
    ASSERT_EQ(py.status, 0) << py.err << r.out;
    const std::string ok = summary_keys;
    EXPECT_EQ(py.out, ok + " 'rec.txt'\n" +
                          ok + " 'q\"b\\\\s\\nl\\xff.txt'\n"
                          "input,error 'missing.txt'\n"
                          "input,output,error 'nan.txt'\n");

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
    EXPECT_EQ(json_field(ls[3], "output"), "\"nan.psd\"");
    EXPECT_TRUE(contains(ls[3], "\"error\":\"nan.txt:3: the amplitude of sample 3 is not a finite number\""))
        << ls[3];
    // The errors still go to standard error too.
    EXPECT_EQ(lines_of(r.err).size(), 2u) << r.err;
    EXPECT_EQ(list_files(d.path()),
              (std::vector<std::string>{"nan.txt", "q\"b\\s\nl\xff.psd", odd, "rec.psd", "rec.txt"}));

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
        {"bad.txt", "0 1 2\n1 2 3\n0.5 1 1\n2 3 4\n", {"bad.txt"},
         "spectrel: bad.txt:3: the time of sample 4 is earlier than the time before it\n"},
        {"bad.txt", "0 1\n0.1 2\nnan 3\n" + rows8, {"bad.txt"},
         "spectrel: bad.txt:3: the time of sample 3 is not a finite number\n"},
        {"bad.txt", "0 1\n0.1 2\n0.2 nan\n" + rows8, {"-n", "4", "bad.txt"},
         "spectrel: bad.txt:3: the amplitude of sample 3 is not a finite number\n"},
        {"bad.txt", "0 1\n0.1 2\n0.2 1\n" + rows8 + "1.0 1e39\n", {"-n", "4", "bad.txt"},
         "spectrel: bad.txt:11: the amplitude of sample 11 is not a finite number\n"},
        {"bad.csv", "t,x,a\n# note\n0,5,1\n0.01,5,2\n0.02,5\n0.03,5,1\n", {"-c", "1,3", "-n", "2", "bad.csv"},
         "spectrel: bad.csv:5: the line does not hold columns 1 and 3 as numbers\n"},
        {"bad.csv", "a\n1\n2\n\n3\nx\n4\n", {"-c", "1", "--rate", "10", "-n", "2", "bad.csv"},
         "spectrel: bad.csv:6: the line does not hold column 1 as a number\n"},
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
         "spectrel: sub/none/x.psd: cannot write the output file here\n"},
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
        for (const bool json : {false, true}) {
            args a = cs.a;
            if (json) a.insert(a.begin(), "--json");
            const cli_result r = run_cli(d.path(), a);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, cs.err);
            if (json) {
                const std::string want = cs.err.substr(10, cs.err.size() - 11);   // without "spectrel: " and '\n'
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
