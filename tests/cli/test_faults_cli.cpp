// Whole runs of the command line that must fail, not pass for a result: a
// read error that cuts a number short, outputs of one run that are one file
// (or an input, or the file standard output goes to), amplitudes too large
// for the transform, and a summary or JSON that cannot be written. Each ends
// with status 1, its message on standard error, and no output but those the
// run was right to write. And outputs that are FIFOs, which a run must write
// whole, as it writes a file.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace testsupport;

namespace {

using args = std::vector<std::string>;
using snapshot = std::map<std::string, std::string>;

std::string tone(int count)
{
    return record(count, 0.01, [](int q) { return 2.0 * std::sin(0.3 * q) + 0.25 * std::cos(1.1 * q); });
}

snapshot take(const std::string& dir)
{
    snapshot s;
    for (const std::string& f : list_files(dir)) s[f] = read_file(dir + "/" + f);
    return s;
}

bool has_temporary(const std::string& dir)
{
    for (const std::string& f : list_files(dir))
        if (f.find(".spectrel-") != std::string::npos) return true;
    return false;
}

std::size_t count_lines(const std::string& s)
{
    std::size_t n = 0;
    for (const char c : s) n += c == '\n';
    return n;
}

// Runs a shell script in dir, "$0" standing for the program.
cli_result shell(const std::string& dir, const std::string& script)
{
    return run_program(dir, {"/bin/sh", "-c", script, SPECTREL_EXE});
}

// 1024 samples of a sine of amplitude 1e37 (finite in single precision; its
// transform of 256 samples is not).
std::string huge_sine()
{
    return record(1024, 0.01, [](int i) { return 1e37 * std::sin(0.7 * i); });
}

// Reads a FIFO from a thread as `cat fifo > file &` does: there before the
// run starts, and done when the first writer closes it.
class fifo_reader {
public:
    explicit fifo_reader(const std::string& path)
    {
        // Opened without waiting, so that the FIFO has its reader at once.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open the FIFO " + path);
        thread_ = std::thread([this] { read_all(); });
    }
    ~fifo_reader()
    {
        run_over_ = true;
        if (thread_.joinable()) thread_.join();
    }
    fifo_reader(const fifo_reader&) = delete;
    fifo_reader& operator=(const fifo_reader&) = delete;

    // What was read; called once the run is over.
    std::string bytes()
    {
        run_over_ = true;
        thread_.join();
        return got_;
    }

private:
    // Closes the FIFO when done, as cat does when it ends: a writer that
    // comes later finds no reader.
    void read_all()
    {
        read_until_end();
        ::close(fd_);
    }

    void read_until_end()
    {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const int r = poll(&p, 1, 50);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return;
            // Nothing to read and no writer gone: no writer yet, unless the
            // run is over.
            if (r == 0) {
                if (run_over_) return;
                continue;
            }
            char b[1 << 16];
            const ssize_t n = ::read(fd_, b, sizeof b);
            if (n > 0) {
                got_.append(b, static_cast<std::size_t>(n));
            } else if (n == 0) {
                // POLLHUP comes only once a writer has been and gone: the
                // end of the data, as cat sees it.
                if (p.revents & POLLHUP) return;
            } else if (errno != EAGAIN && errno != EINTR) {
                return;
            }
        }
    }

    int fd_ = -1;
    std::atomic<bool> run_over_{false};
    std::string got_;
    std::thread thread_;
};

}  // namespace

// The second read of the record fails (injected with strace, on rec.txt
// alone) where the first ended inside a number: the data do not end there,
// the run fails, read once or counted first.
TEST(CliFaults, ReadErrorInsideANumberFailsTheRun)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    struct c {
        const char* name;
        const char* cut;
        args a;
    };
    const c cases[] = {
        {"exponent_one_pass", "e", {"-n", "16", "rec.txt"}},
        {"exponent_sign_one_pass", "e-", {"-n", "16", "rec.txt"}},
        {"amplitude_sign_one_pass", " -", {"-n", "16", "rec.txt"}},
        {"exponent_two_passes", "e", {"rec.txt"}},
        {"amplitude_sign_two_passes", " -", {"rec.txt"}},
        {"exponent_json", "e", {"--json", "-n", "16", "rec.txt"}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        tempdir d;
        const std::string text = cut_record(cs.cut);
        ASSERT_FALSE(text.empty());
        write_file(d / "rec.txt", text);
        // -f: the record is read on the program's other threads too. LeakSanitizer cannot work
        // under ptrace (the sanitizer build).
        args argv = {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace", "-f", "-qq", "-o", "/dev/null",
                     "-P", d / "rec.txt", "-e", "trace=read", "-e", "inject=read:error=EIO:when=2", SPECTREL_EXE};
        argv.insert(argv.end(), cs.a.begin(), cs.a.end());
        const cli_result r = run_program(d.path(), argv);
        if (r.status == 127 || r.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "spectrel: rec.txt: could not read the file\n");
        if (cs.a.front() == "--json") {
            EXPECT_EQ(r.out, "{\"input\":\"rec.txt\",\"output\":\"rec.psd\",\"error\":\"rec.txt: could not read "
                             "the file\"}\n");
        } else {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(list_files(d.path()), std::vector<std::string>{"rec.txt"});
    }
}

// Two outputs of one input that are one file, by name, by another path, by
// a link, or by a {col} pattern: refused before anything is written. Outputs
// that are a device are written, not replaced, and may be one.
TEST(CliFaults, OutputsOfOneInputThatAreOneFile)
{
    struct c {
        const char* name;
        args a;
        int status;
        std::string err;
    };
    const c cases[] = {
        {"stats_is_the_output", {"-n", "16", "--stats", "out.psd", "-o", "out.psd", "rec.txt"}, 1,
         "spectrel: out.psd: the statistics file would replace the PSD file\n"},
        {"stats_is_the_output_counted_first", {"--stats", "out.psd", "-o", "out.psd", "rec.txt"}, 1,
         "spectrel: out.psd: the statistics file would replace the PSD file\n"},
        {"stats_is_the_output_by_another_path", {"-n", "16", "--stats", "./out.psd", "-o", "out.psd", "rec.txt"}, 1,
         "spectrel: ./out.psd: the statistics file would replace the PSD file (out.psd)\n"},
        {"stats_is_the_default_output", {"-n", "16", "--stats", "rec.psd", "rec.txt"}, 1,
         "spectrel: rec.psd: the statistics file would replace the PSD file\n"},
        {"stats_links_to_the_existing_output", {"-n", "16", "--stats", "link.psd", "-o", "old.psd", "rec.txt"}, 1,
         "spectrel: link.psd: the statistics file would replace the PSD file (old.psd)\n"},
        {"col_pattern_for_both", {"-n", "16", "-c", "1,2,3", "-o", "x.{col}.psd", "--stats", "x.{col}.psd", "t.csv"},
         1, "spectrel: x.a.psd: the statistics file of column a would replace the PSD file of column a\n"},
        {"col_stats_on_the_default_outputs", {"-n", "16", "-c", "1,2,3", "--stats", "t.{col}.psd", "t.csv"}, 1,
         "spectrel: t.a.psd: the statistics file of column a would replace the PSD file of column a\n"},
        {"col_stats_on_another_columns_output",
         {"-n", "16", "-c", "1,2,3", "-o", "{col}b.psd", "--stats", "a{col}.psd", "t.csv"}, 1,
         "spectrel: ab.psd: the statistics file of column b would replace the PSD file of column a\n"},
        {"both_on_a_device", {"-q", "-n", "16", "--stats", "/dev/null", "-o", "/dev/null", "rec.txt"}, 0, ""},
        // A raw record's channels are channels, not columns.
        {"channel_stats_on_its_output",
         {"-n", "16", "--raw", "f32le", "--channels", "2", "--rate", "100", "-o", "r{col}.psd", "--stats", "r{col}.psd",
          "r.raw"},
         1, "spectrel: r1.psd: the statistics file of channel 1 would replace the PSD file of channel 1\n"},
        {"one_spectrogram_for_two_channels",
         {"-n", "16", "--raw", "f32le", "--channels", "2", "--rate", "100", "-o", "r{col}.psd", "--spectrogram",
          "r.sg.npy", "r.raw"},
         1,
         "spectrel: r.raw: --spectrogram: the record has 2 channels: the name must hold {col} (or choose one with "
         "--pick K)\n"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        tempdir d;
        write_file(d / "rec.txt", tone(100));
        write_file(d / "old.psd", "an earlier result\n");
        ASSERT_EQ(symlink("old.psd", (d / "link.psd").c_str()), 0);
        std::string table = "time,a,b\n";
        for (int q = 0; q < 100; ++q)
            table += std::to_string(q * 0.01) + "," + std::to_string(std::sin(0.3 * q)) + "," +
                     std::to_string(std::cos(0.2 * q)) + "\n";
        write_file(d / "t.csv", table);
        std::string raw;
        for (int q = 0; q < 200; ++q) {
            const float v[2] = {static_cast<float>(std::sin(0.3 * q)), static_cast<float>(std::cos(0.2 * q))};
            raw.append(reinterpret_cast<const char*>(v), sizeof v);
        }
        write_file(d / "r.raw", raw);
        const snapshot before = take(d.path());
        const cli_result r = run_cli(d.path(), cs.a);
        EXPECT_EQ(r.status, cs.status);
        EXPECT_EQ(r.err, cs.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(has_temporary(d.path()));
        EXPECT_EQ(take(d.path()), before);
    }
}

// Two inputs whose default outputs are one file: the first is analysed and
// its PSD written; the second is refused, naming both, and the first's PSD
// stays.
TEST(CliFaults, TwoInputsWithOneDefaultOutput)
{
    struct c {
        const char* name;
        args options;
        std::string first, second;
        std::string err;
    };
    const c cases[] = {
        {"txt_then_dat", {"-n", "16"}, "rec.txt", "rec.dat",
         "spectrel: rec.psd: the PSD file of rec.dat would replace the output of rec.txt written in this run\n"},
        {"dat_by_another_path_then_txt", {"-n", "16"}, "./rec.dat", "rec.txt",
         "spectrel: rec.psd: the PSD file of rec.txt would replace the output of ./rec.dat written in this run "
         "(./rec.psd)\n"},
        {"counted_first", {}, "rec.txt", "rec.dat",
         "spectrel: rec.psd: the PSD file of rec.dat would replace the output of rec.txt written in this run\n"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        tempdir d;
        write_file(d / "rec.txt", tone(100));
        write_file(d / "rec.dat", tone(160));
        args alone = cs.options;
        alone.insert(alone.end(), {"-q", "-o", "alone.psd", cs.first});
        ASSERT_EQ(run_cli(d.path(), alone).status, 0);
        args a = cs.options;
        a.insert(a.end(), {cs.first, cs.second});
        const cli_result r = run_cli(d.path(), a);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, cs.err);
        // The summary of the first input only.
        EXPECT_EQ(r.out.rfind(cs.first + "\n", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find(cs.second + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(d / "rec.psd"), read_file(d / "alone.psd"));
        EXPECT_EQ(list_files(d.path()), (std::vector<std::string>{"alone.psd", "rec.dat", "rec.psd", "rec.txt"}));
    }
}

// Standard output onto an input (appended to it) is refused before the
// record is read; onto an output of the run, before that is written. With
// nothing to print (-q) there is nothing to refuse.
TEST(CliFaults, StandardOutputOnAFileOfTheRun)
{
    struct c {
        const char* name;
        std::string script;
        int status;
        std::string err;
        std::vector<std::string> files;
    };
    const std::string appended = "spectrel: rec.txt: standard output goes to this input file; nothing was read or "
                                 "written\n";
    const c cases[] = {
        {"psd_appended_to_the_input", "\"$0\" -n 16 -o - rec.txt >> rec.txt", 1, appended, {"other.txt", "rec.txt"}},
        {"summary_appended_to_the_input", "\"$0\" -n 16 rec.txt >> rec.txt", 1, appended, {"other.txt", "rec.txt"}},
        {"json_appended_to_the_second_input", "\"$0\" --json -n 16 other.txt rec.txt >> rec.txt", 1, appended,
         {"other.txt", "rec.txt"}},
        {"psd_appended_to_standard_input", "\"$0\" -n 16 -o out.psd - < rec.txt >> rec.txt", 1,
         "spectrel: standard input and standard output are one file; nothing was read or written\n",
         {"other.txt", "rec.txt"}},
        {"summary_into_the_psd_file", "\"$0\" -n 16 rec.txt > rec.psd", 1,
         "spectrel: rec.psd: the PSD file is the file standard output goes to\n",
         {"other.txt", "rec.psd", "rec.txt"}},
        {"quiet_appends_nothing", "\"$0\" -q -n 16 rec.txt >> rec.txt", 0, "",
         {"other.txt", "rec.psd", "rec.txt"}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        tempdir d;
        write_file(d / "rec.txt", tone(100));
        write_file(d / "other.txt", tone(100));
        const cli_result r = shell(d.path(), cs.script);
        EXPECT_EQ(r.status, cs.status);
        EXPECT_EQ(r.err, cs.err);
        EXPECT_EQ(read_file(d / "rec.txt"), tone(100));
        EXPECT_EQ(list_files(d.path()), cs.files);
        // A refused run leaves the file the shell made for standard output
        // empty.
        if (cs.status != 0 && cs.files.size() == 3) {
            EXPECT_EQ(read_file(d / "rec.psd"), "");
        }
    }
}

// A record whose amplitudes are finite but too large for the transform: no
// PSD of infinities and NaNs, but a failure and nothing written.
TEST(CliFaults, AmplitudesTooLargeForTheTransform)
{
    std::string table = "time,a,b\n";
    for (int q = 0; q < 1024; ++q)
        table += std::to_string(q * 0.01) + "," + std::to_string(std::sin(0.3 * q)) + "," +
                 std::to_string(1e37 * std::cos(0.7 * q)) + "\n";
    const std::string too_large = " are too large for the transform (the PSD would not be finite)";
    struct c {
        const char* name;
        args a;
        std::string err;
    };
    const c cases[] = {
        {"read_once", {"-n", "256", "big.txt"}, "spectrel: big.txt: the amplitudes" + too_large + "\n"},
        {"counted_first", {"--dof", "12", "big.txt"}, "spectrel: big.txt: the amplitudes" + too_large + "\n"},
        {"standard_convention", {"--convention", "standard", "-n", "256", "big.txt"},
         "spectrel: big.txt: the amplitudes" + too_large + "\n"},
        {"csv_over_an_existing_file", {"--format", "csv", "-n", "256", "-o", "old.psd", "big.txt"},
         "spectrel: big.txt: the amplitudes" + too_large + "\n"},
        {"one_column_of_two", {"-n", "256", "-c", "1,2,3", "t.csv"},
         "spectrel: t.csv: the amplitudes in column 3" + too_large + "\n"},
        // Amplitudes that are not too large, and a gain (or an integral)
        // that takes the PSD beyond double's range either way: the gain is
        // named, not the amplitudes.
        {"gain_too_large", {"-n", "256", "-c", "1,2", "--gain", "1e200", "t.csv"},
         "spectrel: t.csv: --gain 1e+200 makes the PSD too large: its lines would not be finite numbers\n"},
        {"gain_too_large_with_an_integral", {"-n", "256", "-c", "1,2", "--gain", "1e170", "--integrate", "1", "t.csv"},
         "spectrel: t.csv: --gain 1e+170 with --integrate 1 makes the PSD too large: its lines would not be finite "
         "numbers\n"},
        {"gain_too_small", {"-n", "256", "-c", "1,2", "--gain", "1e-300", "t.csv"},
         "spectrel: t.csv: --gain 1e-300 makes the PSD too small: 128 of its lines would be 0 or below 2.22507e-308, "
         "where digits are lost\n"},
    };
    for (const auto& cs : cases) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(::testing::Message() << cs.name << (json ? ", json" : ""));
            tempdir d;
            write_file(d / "big.txt", huge_sine());
            write_file(d / "t.csv", table);
            write_file(d / "old.psd", "an earlier result\n");
            args a = cs.a;
            if (json) a.insert(a.begin(), "--json");
            const cli_result r = run_cli(d.path(), a);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, cs.err);
            if (json) {
                EXPECT_NE(r.out.find("\"error\":\"" + cs.err.substr(10, cs.err.size() - 11) + "\"}\n"),
                          std::string::npos)
                    << r.out;
            } else {
                EXPECT_EQ(r.out, "");
            }
            EXPECT_EQ(list_files(d.path()), (std::vector<std::string>{"big.txt", "old.psd", "t.csv"}));
            EXPECT_EQ(read_file(d / "old.psd"), "an earlier result\n");
        }
    }
}

// What goes to standard output and cannot be written there (a full device,
// a closed descriptor) fails the run, said once on standard error. The PSD
// files themselves are written as usual.
TEST(CliFaults, StandardOutputThatCannotBeWritten)
{
    struct c {
        const char* name;
        std::string script;
        int status;
        std::string err;
        std::vector<std::string> files;
    };
    const std::vector<std::string> psd = {"other.txt", "rec.psd", "rec.txt"};
    const std::vector<std::string> none = {"other.txt", "rec.txt"};
    const std::string summary = "spectrel: standard output: could not write the summary\n";
    const std::string json = "spectrel: standard output: could not write the JSON\n";
    const c cases[] = {
        {"summary_full", "\"$0\" -n 16 rec.txt > /dev/full", 1, summary, psd},
        {"summary_closed", "\"$0\" -n 16 rec.txt >&-", 1, summary, psd},
        {"summaries_of_two_inputs_said_once", "\"$0\" -n 16 rec.txt other.txt > /dev/full", 1, summary,
         {"other.psd", "other.txt", "rec.psd", "rec.txt"}},
        {"json_full", "\"$0\" --json -n 16 rec.txt > /dev/full", 1, json, psd},
        {"json_closed", "\"$0\" --json -q -n 16 rec.txt >&-", 1, json, psd},
        {"table_full", "\"$0\" --table rec.txt > /dev/full", 1,
         "spectrel: standard output: could not write the table\n", none},
        {"version_full", "\"$0\" --version > /dev/full", 1, "spectrel: standard output: could not write the version\n",
         none},
        {"psd_closed_with_statistics_from_standard_input", "\"$0\" -n 16 -o - --stats st.csv - < rec.txt >&-", 1,
         "spectrel: standard output: could not write the PSD\n", none},
        {"quiet_writes_nothing_there", "\"$0\" -q -n 16 rec.txt > /dev/full", 0, "", psd},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        tempdir d;
        write_file(d / "rec.txt", tone(100));
        write_file(d / "other.txt", tone(100));
        const cli_result r = shell(d.path(), cs.script);
        EXPECT_EQ(r.status, cs.status);
        EXPECT_EQ(r.err, cs.err);
        EXPECT_EQ(count_lines(r.err), cs.err.empty() ? 0u : 1u);
        EXPECT_EQ(list_files(d.path()), cs.files);
        if (cs.files == psd) {
            const cli_result alone = run_cli(d.path(), {"-q", "-n", "16", "-o", "alone.psd", "rec.txt"});
            ASSERT_EQ(alone.status, 0);
            EXPECT_EQ(read_file(d / "rec.psd"), read_file(d / "alone.psd"));
        }
    }
}

namespace {

// A table of three columns of 40000 rows, whose PSDs at large segments
// have many lines each.
std::string three_column_table()
{
    std::string table = "t,x,y,z\n";
    char row[128];
    for (int q = 0; q < 40000; ++q) {
        std::snprintf(row, sizeof row, "%.4f,%.6e,%.6e,%.6e\n", q * 0.002, std::sin(0.3 * q), std::cos(0.7 * q),
                      static_cast<double>((q * q) % 7));
        table += row;
    }
    return table;
}

}  // namespace

// Columns of many lines each (their text formatted ahead, on both
// threads) written under a file-size limit: a PSD file that fits is the
// bytes of its column's run alone; one that does not is said for each
// column, in column order, with status 1, and no file is left of it (an
// earlier file of that name is kept).
TEST(CliFaults, ColumnsPastAFileSizeLimit)
{
    const std::string table = three_column_table();
    struct c {
        const char* n;
        int status;
        std::string err;
    };
    // A limit of 256 blocks (of 512 or 1024 bytes, as the shell counts
    // them): 4096 lines of 23 bytes fit, 16384 do not.
    const c cases[] = {
        {"8192", 0, ""},
        {"32768", 1,
         "spectrel: t.x.psd: could not write the PSD\nspectrel: t.y.psd: could not write the PSD\n"
         "spectrel: t.z.psd: could not write the PSD\n"},
    };
    for (const c& cs : cases) {
        for (const char* conv : {"classic", "standard"}) {
            SCOPED_TRACE(::testing::Message() << "-n " << cs.n << " " << conv);
            tempdir d;
            write_file(d / "t.csv", table);
            write_file(d / "t.y.psd", "an earlier result\n");
            const cli_result r = shell(d.path(), std::string("ulimit -f 256; \"$0\" -q -n ") + cs.n +
                                                     " --convention " + conv + " -c 1,2,3,4 t.csv");
            EXPECT_EQ(r.status, cs.status);
            EXPECT_EQ(r.err, cs.err);
            if (cs.status != 0) {
                EXPECT_EQ(list_files(d.path()), (std::vector<std::string>{"t.csv", "t.y.psd"}));
                EXPECT_EQ(read_file(d / "t.y.psd"), "an earlier result\n");
                continue;
            }
            EXPECT_EQ(list_files(d.path()), (std::vector<std::string>{"t.csv", "t.x.psd", "t.y.psd", "t.z.psd"}));
            const char* names[] = {"t.x.psd", "t.y.psd", "t.z.psd"};
            for (int k = 0; k < 3; ++k) {
                const cli_result alone = run_cli(d.path(), {"-q", "-n", cs.n, "--convention", conv, "-c",
                                                            "1," + std::to_string(k + 2), "-o", "alone.psd", "t.csv"});
                ASSERT_EQ(alone.status, 0) << alone.err;
                const std::string got = read_file(d / names[k]);
                EXPECT_TRUE(got == read_file(d / "alone.psd")) << names[k];
                EXPECT_EQ(count_lines(got), 4096u + (std::string(conv) == "standard" ? 1u : 0u));
            }
        }
    }
}

// The files written once the run is over (a pair's cross-spectrum, the
// statistics, a spectrogram) under a file-size limit: one that does not fit
// (or whose scratch file does not, in the output's folder without TMPDIR,
// {dir} here) is said on standard error and in its JSON object (a pair's
// file in the pair's own figures), with status 1, and is not left; nor is
// any other output of the run, the PSD files that fit included. When a PSD
// does not fit, its channel's object says so and its pair's file is not
// written.
TEST(CliFaults, FilesWrittenAfterTheRunPastAFileSizeLimit)
{
    const std::string table = three_column_table();
    struct c {
        const char* name;
        std::string args;
        int status;
        std::string err;
        std::string json;
        std::vector<std::string> files;
    };
    const std::string none_written =
        "spectrel: t.csv: none of its outputs was written, as one could not be; every file stays as it was\n";
    const std::string scratch_full = " scratch file (the folder is full, or past a file size limit; TMPDIR chooses "
                                     "the folder), so ";
    const std::string stats_scratch = "{dir}: could not write the statistics'" + scratch_full + "s.csv is not written";
    const std::string gram_scratch = "{dir}: could not write the spectrogram's" + scratch_full + "g.csv is not written";
    const c cases[] = {
        {"psds_do_not_fit", "--json -n 32768 --convention standard -c 1,2,3 --cross x,y t.csv", 1,
         "spectrel: t.x.psd: could not write the PSD\nspectrel: t.y.psd: could not write the PSD\n",
         "\"output\":\"t.x.psd\",\"error\":\"t.x.psd: could not write the PSD\"}", {"t.csv"}},
        {"cross_does_not_fit", "--json -n 8192 --convention standard -c 1,2,3 --cross x,y t.csv", 1,
         "spectrel: t.x-y.cross.csv: could not write the cross-spectrum file\n" + none_written,
         "\"cross\":[{\"a\":\"x\",\"b\":\"y\",\"output\":\"t.x-y.cross.csv\",\"error\":\"t.x-y.cross.csv: could not "
         "write the cross-spectrum file\"}]",
         {"t.csv"}},
        {"stats_do_not_fit", "--json -n 16 -c 1,2 --stats s.csv -o p.psd t.csv", 1,
         "spectrel: " + stats_scratch + "\n" + none_written, "\"error\":\"" + stats_scratch + "\"}", {"t.csv"}},
        {"spectrogram_does_not_fit", "--json -n 64 -c 1,2 --spectrogram g.csv -o q.psd t.csv", 1,
         "spectrel: " + gram_scratch + "\n" + none_written, "\"error\":\"" + gram_scratch + "\"}", {"t.csv"}},
    };
    for (const c& cs : cases) {
        SCOPED_TRACE(cs.name);
        tempdir d;
        write_file(d / "t.csv", table);
        const cli_result r = shell(d.path(), "unset TMPDIR; ulimit -f 256; \"$0\" " + cs.args);
        const auto here = [&](std::string s) {
            for (std::size_t at; (at = s.find("{dir}")) != std::string::npos;) s.replace(at, 5, d.path());
            return s;
        };
        EXPECT_EQ(r.status, cs.status);
        EXPECT_EQ(r.err, here(cs.err));
        EXPECT_NE(r.out.find(here(cs.json)), std::string::npos) << r.out.substr(0, 2000);
        EXPECT_EQ(list_files(d.path()), cs.files);
        EXPECT_FALSE(has_temporary(d.path()));
    }
}

// A column whose header names it "-" is a file like any other label: -o
// '{col}' writes a file named "-", for one column as for several; only "-o -"
// as given is standard output.
TEST(CliFaults, AColumnNamedDashIsAFile)
{
    std::string table = "time,-,b\n";
    for (int q = 0; q < 100; ++q)
        table += std::to_string(q * 0.01) + "," + std::to_string(std::sin(0.3 * q)) + "," +
                 std::to_string(std::cos(0.2 * q)) + "\n";
    for (const char* cols : {"1,2", "1,2,3"}) {
        SCOPED_TRACE(cols);
        tempdir d;
        write_file(d / "t.csv", table);
        const cli_result r = run_cli(d.path(), {"-q", "-n", "16", "-c", cols, "-o", "{col}", "t.csv"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        const std::string dash = read_file(d / "-");
        EXPECT_EQ(std::count(dash.begin(), dash.end(), '\n'), 8);
        // With --json on standard output, the PSD still goes to the file.
        const cli_result j = run_cli(d.path(), {"--json", "-n", "16", "-c", cols, "-o", "{col}", "t.csv"});
        EXPECT_EQ(j.status, 0) << j.err;
        EXPECT_EQ(j.out.find("e+0"), std::string::npos) << j.out;
        EXPECT_EQ(read_file(d / "-"), dash);
    }
}

// Outputs that are FIFOs with a reader waiting: the statistics file, each
// column's PSD file, each column's statistics. The reader gets the bytes the
// same run writes to regular files of those names, and the run succeeds.
TEST(CliFaults, FifoOutputsGetWhatAFileGets)
{
    struct c {
        const char* name;
        args a;
        std::vector<std::string> fifos;
    };
    const c cases[] = {
        {"psd", {"-q", "-n", "16", "-o", "r.psd", "rec.txt"}, {"r.psd"}},
        {"stats", {"-q", "-n", "16", "--stats", "s.csv", "-o", "r.psd", "rec.txt"}, {"s.csv"}},
        {"stats_counted_first", {"-q", "--stats", "s.csv", "-o", "r.psd", "rec.txt"}, {"s.csv"}},
        {"psd_of_each_column", {"-q", "-n", "16", "-c", "1,2,3", "-o", "{col}.psd", "t.csv"}, {"a.psd", "b.psd"}},
        {"stats_of_each_column",
         {"-q", "-n", "16", "-c", "1,2,3", "-o", "{col}.psd", "--stats", "{col}.csv", "t.csv"},
         {"a.csv", "b.csv"}},
        {"every_output_of_each_column",
         {"-q", "-n", "16", "-c", "1,2,3", "-o", "{col}.psd", "--stats", "{col}.csv", "t.csv"},
         {"a.psd", "a.csv", "b.psd", "b.csv"}},
        {"octave_bands", {"-q", "-n", "16", "--octave", "3", "--octave-file", "o.csv", "-o", "r.psd", "rec.txt"},
         {"o.csv"}},
        {"octave_bands_of_each_column",
         {"-q", "-n", "16", "-c", "1,2,3", "--octave", "12", "--octave-file", "{col}.oct", "-o", "{col}.psd", "t.csv"},
         {"a.oct", "b.psd", "b.oct"}},
    };
    // Enough segments of 16 for statistics larger than a pipe's buffer.
    const std::string rec = tone(20000);
    std::string table = "time,a,b\n";
    for (int q = 0; q < 20000; ++q)
        table += std::to_string(q * 0.01) + "," + std::to_string(std::sin(0.3 * q)) + "," +
                 std::to_string(std::cos(0.2 * q)) + "\n";
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        tempdir files;
        tempdir fifos;
        for (const tempdir* d : {&files, &fifos}) {
            write_file(*d / "rec.txt", rec);
            write_file(*d / "t.csv", table);
        }
        const cli_result to_files = run_cli(files.path(), cs.a);
        ASSERT_EQ(to_files.status, 0) << to_files.err;

        std::vector<std::unique_ptr<fifo_reader>> readers;
        for (const std::string& f : cs.fifos) {
            ASSERT_EQ(mkfifo((fifos / f).c_str(), 0600), 0);
            readers.push_back(std::make_unique<fifo_reader>(fifos / f));
        }
        const cli_result r = run_cli(fifos.path(), cs.a);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (std::size_t k = 0; k < cs.fifos.size(); ++k) {
            SCOPED_TRACE(cs.fifos[k]);
            const std::string got = readers[k]->bytes();
            EXPECT_FALSE(got.empty());
            EXPECT_TRUE(got == read_file(files / cs.fifos[k]))
                << got.size() << " bytes read, " << read_file(files / cs.fifos[k]).size() << " in the file";
        }
        // The outputs that are files are the same too, and nothing else is
        // left.
        EXPECT_EQ(list_files(fifos.path()), list_files(files.path()));
        for (const std::string& f : list_files(files.path())) {
            if (std::find(cs.fifos.begin(), cs.fifos.end(), f) != cs.fifos.end()) continue;
            EXPECT_TRUE(read_file(fifos / f) == read_file(files / f)) << f;
        }
    }
}

// An output name through another user's symbolic link in a sticky folder:
// refused before anything is written, naming the output, and the file the
// link points to is left alone.
TEST(CliFaults, AnotherUsersLinkInAStickyFolder)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    const std::string refused = ": goes through another user's symbolic link in a sticky folder, which is not "
                                "followed\n";
    struct c {
        const char* name;
        args a;
        std::string err;
    };
    const c cases[] = {
        {"psd", {"-n", "16", "-o", "tmp/out.psd", "rec.txt"}, "spectrel: tmp/out.psd" + refused},
        {"stats", {"-n", "16", "--stats", "tmp/out.psd", "-o", "r.psd", "rec.txt"}, "spectrel: tmp/out.psd" + refused},
        {"psd_of_a_column", {"-n", "16", "-c", "1,2,3", "-o", "tmp/{col}.psd", "t.csv"},
         "spectrel: tmp/b.psd" + refused},
    };
    std::string table = "time,a,b\n";
    for (int q = 0; q < 100; ++q)
        table += std::to_string(q * 0.01) + "," + std::to_string(std::sin(0.3 * q)) + "," +
                 std::to_string(std::cos(0.2 * q)) + "\n";
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        tempdir d;
        write_file(d / "rec.txt", tone(100));
        write_file(d / "t.csv", table);
        write_file(d / "real.psd", "old\n");
        ASSERT_EQ(mkdir((d / "tmp").c_str(), 0777), 0);
        ASSERT_EQ(chmod((d / "tmp").c_str(), 01777), 0);
        for (const char* link : {"tmp/out.psd", "tmp/b.psd"}) {
            ASSERT_EQ(symlink("../real.psd", (d / link).c_str()), 0);
            ASSERT_EQ(lchown((d / link).c_str(), 65534, 65534), 0);
        }
        const std::vector<std::string> before = list_files(d.path());
        const cli_result r = run_cli(d.path(), cs.a);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, cs.err);
        EXPECT_EQ(read_file(d / "real.psd"), "old\n");
        EXPECT_EQ(list_files(d.path()), before);
    }
}

namespace {

// Two channels, x and y, of 4096 samples 1 ms apart.
std::string two_channel_table()
{
    std::string table = "t,x,y\n";
    char row[96];
    for (int q = 0; q < 4096; ++q) {
        std::snprintf(row, sizeof row, "%.3f,%.6e,%.6e\n", q * 0.001, std::sin(0.3 * q) + 0.2 * std::sin(2.9 * q),
                      0.5 * std::sin(0.3 * q + 0.4) + 0.1 * std::cos(1.7 * q));
        table += row;
    }
    return table;
}

// The folder's entries: a regular file by its bytes (a large sparse one
// by its size), a link by where it points (a link to /dev/full is not
// read).
snapshot take_entries(const std::string& dir)
{
    snapshot s;
    for (const std::string& f : list_files(dir)) {
        const std::string path = dir + "/" + f;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char to[512];
            const ssize_t n = readlink(path.c_str(), to, sizeof to);
            s[f] = "link to " + std::string(to, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else if (S_ISREG(st.st_mode) && st.st_size > (64 << 20)) {
            s[f] = "size " + std::to_string(st.st_size);
        } else if (S_ISREG(st.st_mode)) {
            s[f] = read_file(path);
        } else {
            s[f] = "a folder";
        }
    }
    return s;
}

}  // namespace

// Every kind of output, failing in each way a file can: the disk full as
// it is written (its name a link to /dev/full), past a file-size limit
// (ulimit -f 16: 8 KiB or 16 KiB, the shell's blocks being 512 or 1024
// bytes; only the failing output, or its scratch file, is larger), or in a
// folder that does not exist. Each run fails with status 1 and its message,
// and leaves the folder as it was: every earlier output byte for byte, no
// new file, no temporary file, whatever had been written before the
// failure. The runs write every output of one channel before the next
// one's, so the failing output of channel y comes after channel x's files.
TEST(CliFaults, EveryOutputKindThatCannotBeWrittenLeavesEveryFileAsItWas)
{
    struct c {
        const char* name;
        std::string script;   // after "unset TMPDIR; "
        const char* full;     // the output made a link to /dev/full (or none)
        std::string err;      // {dir} for the test's folder
    };
    const std::string run = "\"$0\" -q --convention standard -c 1,2,3 ";
    const std::string limit = "ulimit -f 16; " + run;
    const std::string none = "spectrel: t.csv: none of its outputs was written, as one could not be; every file "
                             "stays as it was\n";
    const std::string scratch = " scratch file (the folder is full, or past a file size limit; TMPDIR chooses the "
                                "folder), so ";
    const std::string no_folder = ": no folder {dir}/none\n";
    const c cases[] = {
        // The disk full.
        {"psd_full", run + "-n 256 -o p.{col}.psd --stats s.{col}.csv t.csv", "p.y.psd",
         "spectrel: p.y.psd: could not write the PSD\n" + none},
        {"csv_full", run + "-n 256 --format csv -o p.{col}.psd.csv --stats s.{col}.csv t.csv", "p.y.psd.csv",
         "spectrel: p.y.psd.csv: could not write the PSD\n" + none},
        {"max_hold_full", run + "-n 256 --format csv --max-hold -o p.{col}.psd.csv t.csv", "p.y.psd.csv",
         "spectrel: p.y.psd.csv: could not write the PSD\n" + none},
        {"stats_full", run + "-n 256 -o p.{col}.psd --stats s.{col}.csv t.csv", "s.y.csv",
         "spectrel: s.y.csv: could not write the statistics file\n" + none},
        {"octave_full", run + "-n 256 -o p.{col}.psd --octave 3 --octave-file o.{col}.csv t.csv", "o.y.csv",
         "spectrel: o.y.csv: could not write the octave band file\n" + none},
        {"cross_full", run + "-n 256 -o p.{col}.psd --cross x,y t.csv", "t.x-y.cross.csv",
         "spectrel: t.x-y.cross.csv: could not write the cross-spectrum file\n" + none},
        {"spectrogram_csv_full", run + "-n 256 -o p.{col}.psd --spectrogram g.{col}.csv t.csv", "g.y.csv",
         "spectrel: g.y.csv: could not write the spectrogram\n" + none},
        {"spectrogram_npy_full", run + "-n 256 -o p.{col}.psd --spectrogram g.{col}.npy t.csv", "g.y.npy",
         "spectrel: g.y.npy: could not write the spectrogram\n" + none},
        {"srs_full", run + "-n 256 -o p.{col}.psd --srs --srs-output r.{col}.srs.csv t.csv", "r.y.srs.csv",
         "spectrel: r.y.srs.csv: could not write the shock response spectrum\n" + none},
        // Past a file-size limit.
        {"stats_limit", limit + "-n 16 -o p.{col}.psd --stats s.{col}.csv t.csv", nullptr,
         "spectrel: {dir}: could not write the statistics'" + scratch + "s.x.csv is not written\n" +
             "spectrel: {dir}: could not write the statistics'" + scratch + "s.y.csv is not written\n" + none},
        {"cross_limit", limit + "-n 256 -o p.{col}.psd --cross x,y t.csv", nullptr,
         "spectrel: t.x-y.cross.csv: could not write the cross-spectrum file\n" + none},
        {"spectrogram_limit", limit + "-n 64 -o p.{col}.psd --spectrogram g.{col}.npy t.csv", nullptr,
         "spectrel: {dir}: could not write the spectrogram's" + scratch + "g.x.npy is not written\n" +
             "spectrel: {dir}: could not write the spectrogram's" + scratch + "g.y.npy is not written\n" + none},
        {"srs_limit", limit + "-n 256 -o p.{col}.psd --srs --srs-output r.{col}.srs.csv t.csv", nullptr,
         "spectrel: r.x.srs.csv: could not write the shock response spectrum\n"
         "spectrel: r.y.srs.csv: could not write the shock response spectrum\n" + none},
        // In a folder that does not exist: refused before the record is read.
        {"psd_no_folder", run + "-n 256 -o none/p.{col}.psd t.csv", nullptr,
         "spectrel: none/p.x.psd: cannot write the output file" + no_folder},
        {"csv_no_folder", run + "-n 256 --format csv -o none/p.{col}.psd.csv t.csv", nullptr,
         "spectrel: none/p.x.psd.csv: cannot write the output file" + no_folder},
        {"stats_no_folder", run + "-n 256 -o p.{col}.psd --stats none/s.{col}.csv t.csv", nullptr,
         "spectrel: none/s.x.csv: cannot write the statistics file" + no_folder},
        {"octave_no_folder", run + "-n 256 -o p.{col}.psd --octave 3 --octave-file none/o.{col}.csv t.csv", nullptr,
         "spectrel: none/o.x.csv: cannot write the octave band file" + no_folder},
        {"spectrogram_no_folder", run + "-n 256 -o p.{col}.psd --spectrogram none/g.{col}.npy t.csv", nullptr,
         "spectrel: none/g.x.npy: cannot write the spectrogram" + no_folder},
        {"srs_no_folder", run + "-n 256 -o p.{col}.psd --srs --srs-output none/r.{col}.srs.csv t.csv", nullptr,
         "spectrel: none/r.x.srs.csv: cannot write the shock response spectrum's file" + no_folder},
    };
    // Every file these runs write, there before each run.
    const char* outputs[] = {"p.x.psd", "p.y.psd", "p.x.psd.csv", "p.y.psd.csv", "s.x.csv", "s.y.csv",
                             "o.x.csv", "o.y.csv", "t.x-y.cross.csv", "g.x.csv", "g.y.csv", "g.x.npy",
                             "g.y.npy", "r.x.srs.csv", "r.y.srs.csv"};
    const std::string table = two_channel_table();
    for (const c& cs : cases) {
        SCOPED_TRACE(cs.name);
        tempdir d;
        write_file(d / "t.csv", table);
        for (const char* f : outputs) {
            if (cs.full && std::string(f) == cs.full)
                ASSERT_EQ(symlink("/dev/full", (d / f).c_str()), 0);
            else
                write_file(d / f, std::string("an earlier ") + f + "\n");
        }
        const snapshot before = take_entries(d.path());
        const cli_result r = shell(d.path(), "unset TMPDIR; " + cs.script);
        std::string err = cs.err;
        for (std::size_t at; (at = err.find("{dir}")) != std::string::npos;) err.replace(at, 5, d.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(take_entries(d.path()), before);
        EXPECT_FALSE(has_temporary(d.path()));
    }
}

// A signal (INT, TERM or HUP; injected by strace as a system call of the
// run begins) before the outputs are put in place: the handler removes
// every temporary file and the folder is as it was. One that comes as the
// first rename begins waits until the last is done: every output is new.
// The renames go in their order, the statistics files first, then the PSD
// files in channel order, each from its temporary name ".NAME.spectrel-PID-"
// beside it.
TEST(CliFaults, ASignalLeavesEveryOutputOldOrEveryOneNew)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    struct c {
        const char* sig;
        const char* at;   // the system call, and which of them
        bool all_new;
    };
    const c cases[] = {
        {"TERM", "fsync:when=1", false}, {"INT", "fsync:when=3", false},   {"HUP", "fsync:when=4", false},
        {"TERM", "rename:when=1", true}, {"INT", "rename:when=1", true},   {"HUP", "rename:when=3", true},
    };
    const char* outputs[] = {"p.x.psd", "p.y.psd", "s.x.csv", "s.y.csv"};
    const std::string table = two_channel_table();
    for (const c& cs : cases) {
        SCOPED_TRACE(::testing::Message() << "SIG" << cs.sig << " at " << cs.at);
        tempdir d;
        write_file(d / "t.csv", table);
        for (const char* f : outputs) write_file(d / f, std::string("an earlier ") + f + "\n");
        const snapshot before = take(d.path());
        const std::string spec = cs.at;
        const std::string call = spec.substr(0, spec.find(':'));
        args argv = {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace", "-qq", "-o", d / "trace.log",
                     "-e", "trace=" + call, "-e",
                     "inject=" + call + ":signal=" + cs.sig + spec.substr(spec.find(':')), SPECTREL_EXE, "-q",
                     "--convention", "standard", "-c", "1,2,3", "-n", "256", "-o", "p.{col}.psd", "--stats",
                     "s.{col}.csv", "t.csv"};
        const cli_result r = run_program(d.path(), argv);
        if (r.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here";
        // strace ends as its child did: killed by the signal.
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.status, 1);
        const std::string trace = read_file(d / "trace.log");
        std::remove((d / "trace.log").c_str());
        EXPECT_FALSE(has_temporary(d.path()));
        if (!cs.all_new) {
            EXPECT_EQ(take(d.path()), before);
            continue;
        }
        const cli_result alone = run_cli(d.path(), {"-q", "--convention", "standard", "-c", "1,2,3", "-n", "256",
                                                    "-o", "a.{col}.psd", "--stats", "b.{col}.csv", "t.csv"});
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(read_file(d / "p.x.psd"), read_file(d / "a.x.psd"));
        EXPECT_EQ(read_file(d / "p.y.psd"), read_file(d / "a.y.psd"));
        EXPECT_EQ(read_file(d / "s.x.csv"), read_file(d / "b.x.csv"));
        EXPECT_EQ(read_file(d / "s.y.csv"), read_file(d / "b.y.csv"));
        // The renames in the trace, in order.
        std::vector<std::string> renamed;
        std::size_t at = 0;
        while ((at = trace.find("rename(\"", at)) != std::string::npos) {
            const std::size_t from = at + 8;
            const std::size_t from_end = trace.find('"', from);
            const std::size_t to = trace.find('"', from_end + 1) + 1;
            const std::size_t to_end = trace.find('"', to);
            const std::string tmp = trace.substr(from, from_end - from);
            const std::string name = trace.substr(to, to_end - to);
            const std::string base = name.substr(name.rfind('/') + 1);
            EXPECT_EQ(tmp.substr(0, tmp.rfind('/') + 1), name.substr(0, name.rfind('/') + 1));
            EXPECT_EQ(tmp.substr(tmp.rfind('/') + 1, base.size() + 11), "." + base + ".spectrel-") << tmp;
            renamed.push_back(base);
            at = to_end;
        }
        EXPECT_EQ(renamed, (std::vector<std::string>{"s.x.csv", "s.y.csv", "p.x.psd", "p.y.psd"}));
    }
}

// The scratch files of a spectrogram (and the statistics) go to TMPDIR,
// else to the output's folder. A scratch folder that is not there, one
// too small for the record (a sparse raw record of 8 TB: its spectrogram
// needs 4 bytes of scratch for each of its bytes, 2^33 - 1 segments of 514
// values of 8 bytes), or one that fills (past
// a file-size limit) is named, with the bytes needed where they are known;
// nothing is written.
TEST(CliFaults, ScratchFilesInTmpdirElseTheOutputsFolder)
{
    struct c {
        const char* name;
        const char* tmpdir;   // under the test's folder; null: TMPDIR unset
        std::string script;
        std::string err;      // the message's start ({dir}: the test's folder)
        std::string end;      // and its end
    };
    const std::string run = "\"$0\" -q --convention standard ";
    const std::string no_room = ": no room for the spectrogram's scratch file: it needs 35321811038192 bytes there, "
                                "the folder has ";
    const c cases[] = {
        {"tmpdir_missing", "none", run + "-c 1,2,3 -n 256 -o p.{col}.psd --spectrogram g.{col}.npy t.csv",
         "spectrel: {dir}/none: cannot make a scratch file for the spectrogram g.x.npy here (TMPDIR chooses the "
         "folder)\n",
         ""},
        {"stats_tmpdir_missing", "none", run + "-c 1,2,3 -n 256 -o p.{col}.psd --stats s.{col}.csv t.csv",
         "spectrel: {dir}/none: cannot make a scratch file for the statistics s.x.csv here (TMPDIR chooses the "
         "folder)\n",
         ""},
        {"tmpdir_too_small", "scratch", run + "--raw s16le --rate 1000 -n 1024 --spectrogram g.npy big.raw",
         "spectrel: {dir}/scratch" + no_room, " free (TMPDIR chooses the folder)\n"},
        {"output_folder_too_small", nullptr, run + "--raw s16le --rate 1000 -n 1024 --spectrogram g.npy big.raw",
         "spectrel: {dir}" + no_room, " free (TMPDIR chooses the folder)\n"},
        {"tmpdir_fills", "scratch",
         "ulimit -f 16; " + run + "-c 1,2 -n 64 -o p.psd --spectrogram g.npy t.csv",
         "spectrel: {dir}/scratch: could not write the spectrogram's scratch file (the folder is full, or past a file "
         "size limit; TMPDIR chooses the folder), so g.npy is not written\nspectrel: t.csv: none of its outputs was "
         "written, as one could not be; every file stays as it was\n",
         ""},
    };
    const std::string table = two_channel_table();
    for (const c& cs : cases) {
        SCOPED_TRACE(cs.name);
        tempdir d;
        write_file(d / "t.csv", table);
        write_file(d / "p.psd", "an earlier p.psd\n");
        ASSERT_EQ(mkdir((d / "scratch").c_str(), 0755), 0);
        {
            const int fd = ::open((d / "big.raw").c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            const bool sparse = ftruncate(fd, std::int64_t{8} << 40) == 0;
            ::close(fd);
            if (!sparse) GTEST_SKIP() << "no sparse file of 8 TB here";
        }
        const snapshot before = take_entries(d.path());
        const std::string env = cs.tmpdir ? "TMPDIR='" + d / cs.tmpdir + "'; export TMPDIR; " : "unset TMPDIR; ";
        const cli_result r = shell(d.path(), env + cs.script);
        const auto here = [&](std::string s) {
            for (std::size_t at; (at = s.find("{dir}")) != std::string::npos;) s.replace(at, 5, d.path());
            return s;
        };
        EXPECT_EQ(r.status, 1);
        const std::string err = here(cs.err);
        if (cs.end.empty()) {
            EXPECT_EQ(r.err, err);
        } else {
            // The free bytes between, a number.
            ASSERT_GT(r.err.size(), err.size() + cs.end.size()) << r.err;
            EXPECT_EQ(r.err.substr(0, err.size()), err);
            EXPECT_EQ(r.err.substr(r.err.size() - cs.end.size()), cs.end);
            const std::string free = r.err.substr(err.size(), r.err.size() - err.size() - cs.end.size());
            EXPECT_EQ(free.find_first_not_of("0123456789"), std::string::npos) << free;
        }
        EXPECT_EQ(take_entries(d.path()), before);
        EXPECT_FALSE(has_temporary(d.path()));
        EXPECT_TRUE(list_files(d / "scratch").empty());
    }
}

// SIGKILL in the middle of the renames (injected by strace as a rename
// begins): the outputs before it in the order are new, the others old, and
// the temporary files of those not renamed are left beside their outputs,
// named for them and the killed process. The next run that writes those
// outputs removes them (their process is gone) and puts every output in
// place.
TEST(CliFaults, SigkillLeavesTemporariesTheNextRunRemoves)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    struct c {
        const char* when;
        std::vector<std::string> fresh;   // renamed before the kill
        std::vector<std::string> left;    // their temporary files left
    };
    const c cases[] = {
        {"1", {}, {"p.x.psd", "p.y.psd", "s.x.csv", "s.y.csv"}},
        {"3", {"s.x.csv", "s.y.csv"}, {"p.x.psd", "p.y.psd"}},
        {"4", {"p.x.psd", "s.x.csv", "s.y.csv"}, {"p.y.psd"}},
    };
    const args run = {"-q", "--convention", "standard", "-c", "1,2,3", "-n", "256", "-o", "p.{col}.psd", "--stats",
                      "s.{col}.csv", "t.csv"};
    const std::string table = two_channel_table();
    for (const c& cs : cases) {
        SCOPED_TRACE(::testing::Message() << "killed at rename " << cs.when);
        tempdir d;
        write_file(d / "t.csv", table);
        const std::vector<std::string> outputs = {"p.x.psd", "p.y.psd", "s.x.csv", "s.y.csv"};
        for (const auto& f : outputs) write_file(d / f, "an earlier " + f + "\n");
        tempdir ref;
        write_file(ref / "t.csv", table);
        ASSERT_EQ(run_cli(ref.path(), run).status, 0);
        args argv = {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace", "-qq", "-o", "/dev/null", "-e",
                     "trace=rename", "-e", std::string("inject=rename:signal=KILL:when=") + cs.when, SPECTREL_EXE};
        argv.insert(argv.end(), run.begin(), run.end());
        const cli_result r = run_program(d.path(), argv);
        if (r.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here";
        EXPECT_NE(r.status, 0);
        std::vector<std::string> left;
        for (const std::string& f : list_files(d.path())) {
            const std::size_t mark = f.find(".spectrel-");
            if (f[0] != '.' || mark == std::string::npos) continue;
            left.push_back(f.substr(1, mark - 1));
            // ".NAME.spectrel-PID-XXXXXX"
            const std::string tail = f.substr(mark + 10);
            EXPECT_EQ(tail.find_first_not_of("0123456789"), tail.size() - 7) << f;
            EXPECT_EQ(tail[tail.size() - 7], '-') << f;
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, cs.left);
        for (const auto& f : outputs) {
            const bool fresh = std::find(cs.fresh.begin(), cs.fresh.end(), f) != cs.fresh.end();
            EXPECT_EQ(read_file(d / f), fresh ? read_file(ref / f) : "an earlier " + f + "\n") << f;
        }
        const cli_result again = run_cli(d.path(), run);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_FALSE(has_temporary(d.path()));
        for (const auto& f : outputs) EXPECT_EQ(read_file(d / f), read_file(ref / f)) << f;
    }
}
