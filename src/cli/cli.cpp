// The command line front end: options, one analysis per input file with the
// engine's stages, the PSD file through the output layer, and a summary per
// input (aligned text for people, one JSON object per line for programs).
// Errors go to standard error as "spectrel: FILE:LINE: what is wrong".
#include "cli.h"

#include "advisor.h"
#include "columns.h"
#include "console.h"
#include "infile.h"
#include "json.h"
#include "outfile.h"
#include "psd.h"
#include "record.h"
#include "segments.h"
#include "spectral.h"

#include <getopt.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace spectrel::cli {

namespace {

const char usage_text[] =
    "Usage: spectrel [OPTIONS] INPUT...   one analysis per INPUT, no questions asked\n"
    "       spectrel --table INPUT...     the record's figures and the table of segment sizes\n"
    "       spectrel                      the console dialogue\n"
    "\n"
    "Power spectral density of a time history (time, amplitude) by averaging\n"
    "the spectra of half-overlapping segments.\n"
    "\n"
    "Options:\n"
    "  -n, --segment N       samples per segment: a power of two from 2 to 65536,\n"
    "                        at most the record's samples\n"
    "      --df HZ           instead of -n: the segment whose frequency step\n"
    "                        1/((n-1) dt) is nearest HZ\n"
    "                        (default: the largest segment with at least 32\n"
    "                        degrees of freedom in the table, else the table's\n"
    "                        smallest: 8 for a record of 8 samples or more)\n"
    "      --mean            remove each segment's mean (the default)\n"
    "      --no-mean         keep the mean\n"
    "  -w, --window W        hann (the default) or rect\n"
    "  -o, --output FILE     the PSD file, for one INPUT ('-': standard output);\n"
    "                        default: INPUT with its extension replaced by .psd\n"
    "  -c, --columns T,A     read a table: T and A are the 1-based time and\n"
    "                        amplitude columns; fields separated by commas,\n"
    "                        semicolons, tabs or blanks; a header and lines\n"
    "                        starting with # are skipped\n"
    "  -c A --rate HZ        amplitudes only, sample k at time (k-1)/HZ\n"
    "      --json            one JSON object per INPUT on standard output\n"
    "      --stats FILE      each averaged segment's statistics as CSV (one INPUT)\n"
    "  -q, --quiet           print nothing but errors\n"
    "      --table           print the record's figures and the table of\n"
    "                        segment sizes, then exit\n"
    "  -h, --help            this text\n"
    "  -V, --version         the program's version\n"
    "\n"
    "Exit status: 0 when every INPUT gave its PSD, 1 when any failed (the\n"
    "others are still done), 2 for a usage error.\n";

struct options {
    std::int32_t n = 0;
    double df_hz = 0.0;
    bool mean = true;
    bool hann = true;
    bool have_output = false;
    std::string output;
    bool columns = false;
    int tcol = 1;
    int acol = 2;
    double rate = 0.0;
    bool json = false;
    std::string stats;
    bool quiet = false;
    bool table = false;
    std::vector<std::string> inputs;
};

// The storage of a run, set up once and used by one input after another.
text_pairs text_src;
column_pairs column_src;
segment seg;
spectrum sp;

[[noreturn]] void usage_error(const std::string& what)
{
    std::fprintf(stderr, "spectrel: %s\nTry 'spectrel --help' for more information.\n", what.c_str());
    std::exit(2);
}

bool parse_int(const char* s, long long& v)
{
    if (!*s) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoll(s, &end, 10);
    return *end == '\0' && errno == 0;
}

bool parse_positive(const char* s, double& v)
{
    if (!*s) return false;
    char* end = nullptr;
    v = std::strtod(s, &end);
    return *end == '\0' && std::isfinite(v) && v > 0.0;
}

options parse(int argc, char** argv)
{
    enum { opt_df = 1000, opt_mean, opt_no_mean, opt_rate, opt_json, opt_stats, opt_table };
    static const option longopts[] = {
        {"segment", required_argument, nullptr, 'n'},
        {"df", required_argument, nullptr, opt_df},
        {"mean", no_argument, nullptr, opt_mean},
        {"no-mean", no_argument, nullptr, opt_no_mean},
        {"window", required_argument, nullptr, 'w'},
        {"output", required_argument, nullptr, 'o'},
        {"columns", required_argument, nullptr, 'c'},
        {"rate", required_argument, nullptr, opt_rate},
        {"json", no_argument, nullptr, opt_json},
        {"stats", required_argument, nullptr, opt_stats},
        {"quiet", no_argument, nullptr, 'q'},
        {"table", no_argument, nullptr, opt_table},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    options o;
    bool have_n = false;
    std::string columns;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":n:w:o:c:qhV", longopts, nullptr)) != -1) {
        switch (c) {
        case 'n': {
            long long v = 0;
            if (!parse_int(optarg, v) || stages_of(v) == 0)
                usage_error(std::string("-n: '") + optarg + "' is not a power of two from 2 to 65536");
            o.n = static_cast<std::int32_t>(v);
            have_n = true;
            break;
        }
        case opt_df:
            if (!parse_positive(optarg, o.df_hz))
                usage_error(std::string("--df: '") + optarg + "' is not a positive number of hertz");
            break;
        case opt_mean: o.mean = true; break;
        case opt_no_mean: o.mean = false; break;
        case 'w':
            if (std::strcmp(optarg, "hann") == 0)
                o.hann = true;
            else if (std::strcmp(optarg, "rect") == 0)
                o.hann = false;
            else
                usage_error(std::string("--window: '") + optarg + "' is neither hann nor rect");
            break;
        case 'o':
            o.have_output = true;
            o.output = optarg;
            if (o.output.empty()) usage_error("--output: the name is empty");
            break;
        case 'c':
            o.columns = true;
            columns = optarg;
            break;
        case opt_rate:
            if (!parse_positive(optarg, o.rate))
                usage_error(std::string("--rate: '") + optarg + "' is not a positive number of hertz");
            break;
        case opt_json: o.json = true; break;
        case opt_stats:
            o.stats = optarg;
            if (o.stats.empty()) usage_error("--stats: the name is empty");
            break;
        case 'q': o.quiet = true; break;
        case opt_table: o.table = true; break;
        case 'h':
            std::fputs(usage_text, stdout);
            std::exit(0);
        case 'V':
            std::printf("spectrel 3.3\n");
            std::exit(0);
        case ':':
            usage_error(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            usage_error(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    for (int a = optind; a < argc; ++a) o.inputs.emplace_back(argv[a]);

    if (o.inputs.empty()) usage_error("no INPUT given");
    if (have_n && o.df_hz > 0.0) usage_error("-n and --df both choose the segment; give one");
    if (o.have_output && o.inputs.size() > 1) usage_error("--output takes one INPUT");
    if (!o.stats.empty() && o.inputs.size() > 1) usage_error("--stats takes one INPUT");
    if (o.json && o.have_output && o.output == "-")
        usage_error("--json and --output - would both write to standard output");
    if (o.columns) {
        const auto comma = columns.find(',');
        long long t = 0;
        long long a = 0;
        const bool ok = comma == std::string::npos
                            ? parse_int(columns.c_str(), a) && a >= 1 && a <= 1000000
                            : parse_int(columns.substr(0, comma).c_str(), t) &&
                                  parse_int(columns.substr(comma + 1).c_str(), a) && t >= 1 && a >= 1 &&
                                  t <= 1000000 && a <= 1000000 && t != a;
        if (!ok) usage_error("--columns: '" + columns + "' is not T,A (two different column numbers from 1) or A");
        if (comma == std::string::npos && o.rate <= 0.0) usage_error("--columns A (no time column) needs --rate HZ");
        if (comma != std::string::npos && o.rate > 0.0) usage_error("--rate goes with --columns A (no time column)");
        o.tcol = static_cast<int>(t);
        o.acol = static_cast<int>(a);
    } else if (o.rate > 0.0) {
        usage_error("--rate goes with --columns A (no time column)");
    }
    for (const auto& in : o.inputs)
        if (in == "-") usage_error("reading the record from standard input is not supported; name a file");
    return o;
}

// INPUT with its extension replaced by .psd, in INPUT's folder.
std::string default_output(const std::string& in)
{
    std::size_t base = in.find_last_of('/');
#ifdef _WIN32
    const std::size_t bs = in.find_last_of('\\');
    if (bs != std::string::npos && (base == std::string::npos || bs > base)) base = bs;
#endif
    base = base == std::string::npos ? 0 : base + 1;
    const std::size_t dot = in.find_last_of('.');
    // A leading dot names a hidden file; it is not an extension.
    if (dot != std::string::npos && dot > base) return in.substr(0, dot) + ".psd";
    return in + ".psd";
}

// The largest table row with at least 32 degrees of freedom, or the
// smallest segment of the table.
std::int32_t default_n(const record_figures& fig)
{
    for (int q = 0; q < fig.nrows; ++q)
        if (fig.rows[q].D >= 32) return fig.rows[q].L;
    return fig.rows[fig.nrows - 1].L;
}

// The n whose frequency step 1/((n-1) dt) is nearest hz on a log scale;
// ties go to the larger n.
std::int32_t n_for_df(const record_figures& fig, double hz)
{
    const double dt = fig.T / (fig.N - 1);
    std::int32_t best = 0;
    double best_d = 0.0;
    for (std::int32_t n = 2; n <= maxseg && n <= fig.N; n *= 2) {
        const double step = 1.0 / ((n - 1) * dt);
        const double d = std::fabs(std::log(step / hz));
        if (best == 0 || d <= best_d + 1e-9) {
            best = n;
            best_d = d;
        }
    }
    return best;
}

// A line on standard error that shows how far the run has come, on a
// terminal only, once the run has lasted about a second.
class progress final : public pair_source {
public:
    progress(pair_source& inner, const std::string& name, long long size, bool on)
        : inner_(inner), name_(name), size_(size), on_(on && size > 0)
    {
        start_ = std::chrono::steady_clock::now();
    }
    ~progress() override { erase(); }
    progress(const progress&) = delete;
    progress& operator=(const progress&) = delete;

    void pass(int p) { pass_ = p; }
    int read(double& t, float& a) override
    {
        tick();
        return inner_.read(t, a);
    }
    int read_time(double& t) override
    {
        tick();
        return inner_.read_time(t);
    }
    source_failure failure() const override { return inner_.failure(); }
    std::int64_t line() const override { return inner_.line(); }
    std::int64_t offset() const override { return inner_.offset(); }

    void erase()
    {
        if (shown_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            shown_ = false;
        }
    }

private:
    void tick()
    {
        if (!on_ || ++count_ % 65536 != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        // Two passes over the record: the first half of the way is the
        // count, the second the analysis.
        const double part = static_cast<double>(inner_.offset()) / static_cast<double>(size_);
        const int pct = static_cast<int>(100.0 * (pass_ == 1 ? part / 2 : 0.5 + part / 2));
        std::fprintf(stderr, "\rspectrel: %s %3d%%\033[K", name_.c_str(), pct < 100 ? pct : 99);
        std::fflush(stderr);
        shown_ = true;
    }

    pair_source& inner_;
    const std::string& name_;
    long long size_;
    bool on_;
    int pass_ = 1;
    bool shown_ = false;
    std::int64_t count_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

// What one analysis gives, for the summary.
struct outcome {
    std::string input;
    std::string output;
    std::string error;     // empty when the PSD was written
    record_figures fig;
    timing tm;
    plan p;
    psd_summary sum;
};

// The failure of a run, with the line where it is known.
std::string at_line(const std::string& name, std::int64_t line, const std::string& what)
{
    return name + ":" + std::to_string(line) + ": " + what;
}

std::string advise_error(const outcome& r, const advise_result& a)
{
    const std::string k = std::to_string(a.sample);
    switch (a.status) {
    case advise_status::ok: break;
    case advise_status::too_few:
        return r.input + ": the record holds fewer than two (time, amplitude) samples";
    case advise_status::time_not_finite:
        return at_line(r.input, a.line, "the time of sample " + k + " is not a finite number");
    case advise_status::time_backwards:
        return at_line(r.input, a.line, "the time of sample " + k + " is earlier than the time before it");
    case advise_status::no_advance:
        return r.input + ": the time stamps do not advance";
    case advise_status::read_error:
        return r.input + ": could not read the file";
    case advise_status::too_long:
        return at_line(r.input, a.line, "a number of sample " + k + " is too long to read");
    }
    return {};
}

std::string read_error(const outcome& r, const read_result& x, const pair_source& src)
{
    const std::string k = std::to_string(x.sample);
    switch (x.status) {
    case read_status::full:
    case read_status::end: break;
    case read_status::ns_error:
        return r.input + ": two samples per segment leave a half segment of one sample; choose -n 4 or more";
    case read_status::no_advance:
        return r.input + ": the time stamps of the first segment do not advance";
    case read_status::amplitude_not_finite:
        return at_line(r.input, x.line, "the amplitude of sample " + k + " is not a finite number");
    case read_status::read_error:
        return r.input + ": could not read the file";
    case read_status::too_long:
        return at_line(r.input, x.line, "a number of sample " + k + " is too long to read");
    }
    (void)src;
    return {};
}

std::string bad_line(const outcome& r, const pair_source& src, const options& o)
{
    return at_line(r.input, src.line(),
                   o.tcol == 0 ? "the line does not hold column " + std::to_string(o.acol) + " as a number"
                               : "the line does not hold columns " + std::to_string(o.tcol) + " and " +
                                     std::to_string(o.acol) + " as numbers");
}

// Copies the statistics rows, kept in a scratch file while the record is
// read, to their file through the output layer.
bool copy_stats(std::FILE* scratch, const std::string& name, std::FILE* in, const std::string& in_name)
{
    if (outfile::open(name.c_str(), in, in_name.c_str()) != outfile::opened::ok) return false;
    std::rewind(scratch);
    char b[1 << 14];
    std::size_t got;
    while ((got = std::fread(b, 1, sizeof b, scratch)) > 0) outfile::write(b, got);
    if (std::ferror(scratch)) {
        outfile::abandon();
        return false;
    }
    return outfile::commit();
}

void stats_row(std::FILE* f, std::int32_t k, const segment& s)
{
    std::fprintf(f, "%ld,%s,%s,%s,%s\n", static_cast<long>(k), shortest(s.ave).c_str(), shortest(s.std_dev).c_str(),
                 shortest(s.grms).c_str(), shortest(s.kurt).c_str());
}

// One analysis of one input.
outcome analyse(const std::string& name, const options& o, bool on_terminal)
{
    outcome r;
    r.input = name;
    std::FILE* in = infile::open(name.c_str());
    if (!in) {
        r.error = name + ": cannot open: not a readable file";
        return r;
    }
    pair_source* base;
    if (o.columns) {
        column_src.start(in, o.tcol == 0 ? 0 : o.tcol, o.acol, o.rate);
        base = &column_src;
    } else {
        text_src.start(in);
        base = &text_src;
    }
    const infile::stamp before = infile::stamp_of(in);
    progress src(*base, name, before.size, on_terminal && !o.quiet);

    const advise_result a = advise(src, r.fig);
    if (a.status != advise_status::ok) {
        r.error = src.failure() == source_failure::bad_line ? bad_line(r, src, o) : advise_error(r, a);
        std::fclose(in);
        return r;
    }
    if (src.failure() == source_failure::bad_line) {
        r.error = bad_line(r, src, o);
        std::fclose(in);
        return r;
    }
    if (o.table) {
        std::fclose(in);
        return r;
    }

    std::int32_t n = o.n;
    if (o.df_hz > 0.0) n = n_for_df(r.fig, o.df_hz);
    if (n == 0) n = default_n(r.fig);
    if (n > r.fig.N) {
        r.error = name + ": a segment of " + std::to_string(n) + " samples is longer than the record (" +
                  std::to_string(r.fig.N) + " samples)";
        std::fclose(in);
        return r;
    }
    r.p = make_plan(n, o.mean ? 1 : 2, o.hann ? 2 : 1);

    // The statistics are kept aside until the PSD is in place; their file
    // is tried now, so that a name that cannot be written fails before the
    // analysis.
    std::FILE* scratch = nullptr;
    if (!o.stats.empty()) {
        const auto so = outfile::open(o.stats.c_str(), in, name.c_str());
        if (so != outfile::opened::ok) {
            r.error = o.stats + (so == outfile::opened::same_as_input ? ": the statistics file would replace the input"
                                                                       : ": cannot write the statistics file here");
            std::fclose(in);
            return r;
        }
        outfile::abandon();
        scratch = std::tmpfile();
        if (!scratch) {
            r.error = o.stats + ": cannot make a scratch file for the statistics";
            std::fclose(in);
            return r;
        }
        std::fputs("segment,mean,std_dev,rms,kurtosis\n", scratch);
    }
    auto finish_fail = [&](std::string why) {
        outfile::abandon();
        if (scratch) std::fclose(scratch);
        std::fclose(in);
        r.error = std::move(why);
    };

    r.output = o.have_output ? o.output : default_output(name);
    if (r.output == "-") {
        outfile::open_stdout();
    } else {
        for (const auto& other : o.inputs) {
            if (infile::same_file(r.output.c_str(), other.c_str())) {
                finish_fail(r.output + ": the output would replace the input " + other);
                return r;
            }
        }
        const auto op = outfile::open(r.output.c_str(), in, name.c_str());
        if (op != outfile::opened::ok) {
            finish_fail(r.output + (op == outfile::opened::same_as_input ? ": the output would replace the input"
                                                                         : ": cannot write the output file here"));
            return r;
        }
    }

    std::rewind(in);
    if (o.columns)
        column_src.start(in, o.tcol, o.acol, o.rate);
    else
        text_src.start(in);
    src.pass(2);
    clear(sp);
    seg.nread = 0;
    const plan& p = r.p;
    for (;;) {
        const read_result x = sp.nave == 0 ? read2(src, p, seg, r.tm) : read3(src, p, seg);
        if (src.failure() == source_failure::bad_line) {
            finish_fail(bad_line(r, src, o));
            return r;
        }
        if (x.status != read_status::full && x.status != read_status::end) {
            finish_fail(read_error(r, x, src));
            return r;
        }
        holddat(p, seg);
        if (x.status == read_status::end) {
            if (sp.nave == 0) {
                finish_fail(name + ": the record ended before the first segment was full");
                return r;
            }
            break;
        }
        if (scratch) stats_row(scratch, sp.nave + 1, seg);
        transform(p, seg.ave, seg.y, sp);
    }
    src.erase();
    if ((r.fig.N < advisor_cap && seg.nread != r.fig.N) || infile::stamp_of(in) != before) {
        finish_fail(name + ": the file changed while it was read");
        return r;
    }

    r.sum = psd(sp, p.nsegment, r.tm.df, [](const char* text, std::size_t len) { outfile::write(text, len); });
    if (!outfile::commit()) {
        if (scratch) std::fclose(scratch);
        std::fclose(in);
        r.error = (r.output == "-" ? std::string("standard output") : r.output) + ": could not write the PSD";
        return r;
    }
    if (scratch) {
        const bool ok = !std::ferror(scratch) && copy_stats(scratch, o.stats, in, name);
        std::fclose(scratch);
        if (!ok) r.error = o.stats + ": could not write the statistics file";
    }
    std::fclose(in);
    return r;
}

void print_json(const outcome& r, const options& o)
{
    std::string s = "{\"input\":" + json_string(r.input);
    if (!r.output.empty()) s += ",\"output\":" + json_string(r.output);
    if (r.error.empty()) {
        s += ",\"samples\":" + std::to_string(r.fig.N);
        s += ",\"time_first\":" + shortest(r.fig.t_first);
        s += ",\"time_last\":" + shortest(r.fig.t_last);
        if (!o.table) {
            s += ",\"dt\":" + shortest(r.tm.dt);
            s += ",\"sample_rate\":" + shortest(r.tm.sr);
            s += ",\"n\":" + std::to_string(r.p.nsegment);
            s += ",\"df\":" + shortest(r.sum.df);
            s += ",\"averages\":" + std::to_string(r.sum.nave);
            s += std::string(",\"mean_removal\":") + (r.p.imr == 1 ? "true" : "false");
            s += std::string(",\"window\":") + (r.p.ihw == 2 ? "\"hann\"" : "\"rect\"");
            s += ",\"peak_frequency\":" + shortest(r.sum.peak_freq);
            s += ",\"peak_psd\":" + shortest(r.sum.peak);
            s += ",\"rms\":" + shortest(r.sum.rms);
        } else {
            s += ",\"table\":[";
            for (int q = 0; q < r.fig.nrows; ++q) {
                const advice_row& w = r.fig.rows[q];
                if (q) s += ",";
                s += "{\"n\":" + std::to_string(w.L) + ",\"df\":" + shortest(w.df) +
                     ",\"segments\":" + std::to_string(w.S) + ",\"dof\":" + std::to_string(w.D) +
                     ",\"duration\":" + shortest(w.duration) + ",\"std_error\":" + shortest(w.E) + "}";
            }
            s += "]";
        }
    } else {
        s += ",\"error\":" + json_string(r.error);
    }
    s += "}\n";
    std::fputs(s.c_str(), stdout);
    std::fflush(stdout);
}

void print_table(const outcome& r, std::FILE* to)
{
    const record_figures& f = r.fig;
    std::fprintf(to, "%s\n", r.input.c_str());
    std::fprintf(to, "  record    %ld samples, %.9g to %.9g s, dt %.6g s, sr %.3f samples/s\n",
                 static_cast<long>(f.N), f.t_first, f.t_last, f.h, f.r);
    std::fprintf(to, "  %6s  %10s  %8s  %8s  %10s  %9s\n", "n", "df (Hz)", "segments", "dof", "duration", "std error");
    for (int q = 0; q < f.nrows; ++q) {
        const advice_row& w = f.rows[q];
        std::fprintf(to, "  %6ld  %10.3f  %8ld  %8ld  %10.4f  %9.4f\n", static_cast<long>(w.L), w.df,
                     static_cast<long>(w.S), static_cast<long>(w.D), w.duration, w.E);
    }
}

void print_summary(const outcome& r, std::FILE* to)
{
    std::fprintf(to, "%s\n", r.input.c_str());
    std::fprintf(to, "  record    %ld samples, %.9g to %.9g s, dt %.6g s (%.6g samples/s)\n",
                 static_cast<long>(r.fig.N), r.fig.t_first, r.fig.t_last, r.tm.dt, r.tm.sr);
    std::fprintf(to, "  segments  %ld samples, df %.6g Hz, %ld averages, %s, %s window\n",
                 static_cast<long>(r.p.nsegment), r.sum.df, static_cast<long>(r.sum.nave),
                 r.p.imr == 1 ? "mean removed" : "mean kept", r.p.ihw == 2 ? "Hann" : "rectangular");
    if (r.sum.peak > 0.0)
        std::fprintf(to, "  peak      %.6g Hz, %.6g unit^2/Hz\n", r.sum.peak_freq, r.sum.peak);
    else
        std::fprintf(to, "  peak      none (no line above 0)\n");
    std::fprintf(to, "  rms       %.6g unit\n", r.sum.rms);
    std::fprintf(to, "  output    %s\n", r.output == "-" ? "standard output" : r.output.c_str());
}

}  // namespace

int run(int argc, char** argv)
{
    const options o = parse(argc, argv);
    console::install_signal_handlers();
    const bool on_terminal = isatty(fileno(stderr)) != 0;
    // With the PSD on standard output, the summary goes to standard error.
    std::FILE* summary_to = o.have_output && o.output == "-" ? stderr : stdout;

    int status = 0;
    for (const auto& name : o.inputs) {
        const outcome r = analyse(name, o, on_terminal);
        if (!r.error.empty()) {
            std::fprintf(stderr, "spectrel: %s\n", r.error.c_str());
            status = 1;
        }
        if (o.json) {
            print_json(r, o);
        } else if (!o.quiet && r.error.empty()) {
            if (o.table)
                print_table(r, summary_to);
            else
                print_summary(r, summary_to);
            std::fflush(summary_to);
        }
    }
    return status;
}

}  // namespace spectrel::cli
