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
#include "pipeline.h"
#include "stream.h"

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
#include <fcntl.h>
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
    "       spectrel -n N -o FILE [OPTIONS] -   the record from standard input\n"
    "       spectrel --table INPUT...     the record's figures and the table of segment sizes\n"
    "       spectrel                      the console dialogue\n"
    "\n"
    "Power spectral density of a time history (time, amplitude) by averaging\n"
    "the spectra of half-overlapping segments.\n"
    "\n"
    "Options:\n"
    "  -n, --segment N       samples per segment: a power of two from 2 to 65536,\n"
    "                        at most the record's samples; the record is then\n"
    "                        read once (so is it with --df and --rate)\n"
    "      --df HZ           instead of -n: the segment whose frequency step\n"
    "                        1/((n-1) dt) is nearest HZ\n"
    "                        (default: the largest segment with at least 32\n"
    "                        degrees of freedom in the table, else the table's\n"
    "                        smallest: 8 for a record of 8 samples or more)\n"
    "      --mean            remove each segment's mean (the default)\n"
    "      --no-mean         keep the mean\n"
    "  -w, --window W        hann (the default) or rect\n"
    "  -o, --output FILE     the PSD file, for one INPUT ('-': standard output);\n"
    "                        default: INPUT with its extension replaced by .psd;\n"
    "                        {col} in FILE stands for the column's name\n"
    "  -c, --columns T,A     read a table: T and A are the 1-based time and\n"
    "                        amplitude columns; fields separated by commas,\n"
    "                        semicolons, tabs or blanks; a header and lines\n"
    "                        starting with # are skipped\n"
    "  -c T,A1,A2,...        up to 8 amplitude columns in one read, a PSD for\n"
    "                        each: INPUT with .COLUMN.psd for its extension\n"
    "                        (COLUMN: the header's name for it, else its\n"
    "                        number); -o and --stats then need {col}\n"
    "  -c A --rate HZ        amplitudes only, sample k at time (k-1)/HZ\n"
    "      --json            one JSON object per INPUT (per column with several)\n"
    "                        on standard output\n"
    "      --stats FILE      each averaged segment's statistics as CSV (one INPUT)\n"
    "  -q, --quiet           print nothing but errors\n"
    "      --table           print the record's figures and the table of\n"
    "                        segment sizes, then exit\n"
    "  -h, --help            this text\n"
    "  -V, --version         the program's version\n"
    "\n"
    "INPUT '-' is standard input, read once: it needs -o FILE, and -n N (or\n"
    "--df HZ with --rate HZ).\n"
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
    std::vector<int> acols{2};   // amplitude columns, one channel each
    double rate = 0.0;
    bool json = false;
    std::string stats;
    bool quiet = false;
    bool table = false;
    bool one_pass = false;       // the segment size is known before the record is read
    std::vector<std::string> inputs;
};

// The storage of a run, set up once and used by one input after another:
// the readers, and per channel its segment and spectrum (a single-channel
// run touches the first of each only).
text_pairs text_src;
column_pairs column_src;
checked_pairs checker;
channel_fan fan;
segment segs[max_channels];
spectrum sps[max_channels];
transformer fourier;   // transforms each segment on a second core while the next is read

// Waits for the transform thread on every way out of an analysis, so that
// no segment is still being added when the spectra are read or reused.
struct drained {
    drained() = default;
    ~drained() { fourier.finish(); }
    drained(const drained&) = delete;
    drained& operator=(const drained&) = delete;
};

const char col_field[] = "{col}";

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

bool has_col(const std::string& s)
{
    return s.find(col_field) != std::string::npos;
}

// --columns: "A", or "T,A1[,A2...]" with at most max_channels amplitude
// columns, every number from 1 and all different. False when it is not.
bool parse_columns(const std::string& text, int& tcol, std::vector<int>& acols)
{
    std::vector<int> nums;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        long long v = 0;
        if (!parse_int(part.c_str(), v) || v < 1 || v > 1000000) return false;
        for (int x : nums)
            if (x == v) return false;
        nums.push_back(static_cast<int>(v));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (nums.size() == 1) {
        tcol = 0;
        acols = nums;
        return true;
    }
    if (nums.size() > static_cast<std::size_t>(max_channels) + 1) return false;
    tcol = nums[0];
    acols.assign(nums.begin() + 1, nums.end());
    return true;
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
        if (!parse_columns(columns, o.tcol, o.acols))
            usage_error("--columns: '" + columns +
                        "' is not T,A (different column numbers from 1, at most 8 amplitude columns) or A");
        if (o.tcol == 0 && o.rate <= 0.0) usage_error("--columns A (no time column) needs --rate HZ");
        if (o.tcol != 0 && o.rate > 0.0) usage_error("--rate goes with --columns A (no time column)");
    } else if (o.rate > 0.0) {
        usage_error("--rate goes with --columns A (no time column)");
    }
    if (o.acols.size() > 1 && !o.table) {
        if (o.have_output && (o.output == "-" || !has_col(o.output)))
            usage_error("--output: with several amplitude columns the name must hold {col}");
        if (!o.stats.empty() && !has_col(o.stats))
            usage_error("--stats: with several amplitude columns the name must hold {col}");
    }
    // The segment size known before the record is read: no pass to count
    // it first.
    o.one_pass = !o.table && (have_n || (o.df_hz > 0.0 && o.rate > 0.0));
    for (const auto& in : o.inputs) {
        if (in != "-") continue;
        if (o.inputs.size() > 1) usage_error("standard input ('-') is the only INPUT of a run");
        if (o.table) continue;
        if (!o.have_output) usage_error("standard input ('-') needs --output FILE");
        if (!o.one_pass) usage_error("standard input ('-') is read once: give -n N (or --df HZ with --rate HZ)");
    }
    return o;
}

// INPUT without its extension, in INPUT's folder.
std::string stem_of(const std::string& in)
{
    std::size_t base = in.find_last_of('/');
#ifdef _WIN32
    const std::size_t bs = in.find_last_of('\\');
    if (bs != std::string::npos && (base == std::string::npos || bs > base)) base = bs;
#endif
    base = base == std::string::npos ? 0 : base + 1;
    const std::size_t dot = in.find_last_of('.');
    // A leading dot names a hidden file; it is not an extension.
    if (dot != std::string::npos && dot > base) return in.substr(0, dot);
    return in;
}

// INPUT with its extension replaced by .psd, in INPUT's folder.
std::string default_output(const std::string& in)
{
    return stem_of(in) + ".psd";
}

// name with every {col} replaced by label.
std::string with_col(const std::string& name, const std::string& label)
{
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t q = name.find(col_field, at);
        if (q == std::string::npos) break;
        out.append(name, at, q - at);
        out += label;
        at = q + sizeof col_field - 1;
    }
    out.append(name, at, std::string::npos);
    return out;
}

// The header's fields: split at commas and semicolons when the line has
// any, else at tabs when it has any, else at runs of blanks; each without
// the blanks around it.
std::vector<std::string> header_fields(const std::string& line)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    std::string seps;
    if (line.find_first_of(",;") != std::string::npos)
        seps = ",;";
    else if (line.find('\t') != std::string::npos)
        seps = "\t";
    std::vector<std::string> out;
    std::size_t at = 0;
    if (seps.empty()) {
        while (at < line.size()) {
            while (at < line.size() && blank(line[at])) ++at;
            std::size_t e = at;
            while (e < line.size() && !blank(line[e])) ++e;
            if (e > at) out.push_back(line.substr(at, e - at));
            at = e;
        }
        return out;
    }
    for (;;) {
        const std::size_t e = line.find_first_of(seps, at);
        std::size_t b = at;
        std::size_t f = e == std::string::npos ? line.size() : e;
        while (b < f && blank(line[b])) ++b;
        while (f > b && blank(line[f - 1])) --f;
        out.push_back(line.substr(b, f - b));
        if (e == std::string::npos) break;
        at = e + 1;
    }
    return out;
}

// A header name made fit for a part of a file name: one pair of enclosing
// quotes dropped; every byte but ASCII letters and digits, '.', '-', '+',
// '_' and the bytes of non-ASCII characters becomes '_' (so no '/', '\',
// blank, control character or shell character is left); runs of '_' made
// one; '_' and '.' taken off both ends; at most 64 bytes (cut at a
// character's start). Empty when nothing is left.
std::string file_label(std::string name)
{
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                          c == '-' || c == '+' || c >= 0x80;
        if (keep)
            out += ch;
        else if (out.empty() || out.back() != '_')
            out += '_';
    }
    std::size_t b = 0;
    std::size_t e = out.size();
    while (b < e && (out[b] == '_' || out[b] == '.')) ++b;
    while (e > b && (out[e - 1] == '_' || out[e - 1] == '.')) --e;
    out = out.substr(b, e - b);
    if (out.size() > 64) {
        std::size_t cut = 64;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

bool same_label(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t q = 0; q < a.size(); ++q) {
        char x = a[q];
        char y = b[q];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Each channel's label: the header's name for its column when there is one
// (file_label), else the column's number; when two labels would be the
// same (ignoring ASCII case, as some file systems do), every channel is
// labelled by its number.
std::vector<std::string> labels_of(const std::vector<int>& cols, const std::string& header)
{
    const std::vector<std::string> fields = header_fields(header);
    std::vector<std::string> out;
    for (int col : cols) {
        std::string l;
        if (!header.empty() && static_cast<std::size_t>(col) <= fields.size())
            l = file_label(fields[static_cast<std::size_t>(col) - 1]);
        out.push_back(l.empty() ? std::to_string(col) : l);
    }
    for (std::size_t a = 0; a < out.size(); ++a)
        for (std::size_t b = a + 1; b < out.size(); ++b)
            if (same_label(out[a], out[b])) {
                for (std::size_t k = 0; k < out.size(); ++k) out[k] = std::to_string(cols[k]);
                return out;
            }
    return out;
}

// The largest table row with at least 32 degrees of freedom, or the
// smallest segment of the table.
std::int32_t default_n(const record_figures& fig)
{
    for (int q = 0; q < fig.nrows; ++q)
        if (fig.rows[q].D >= 32) return fig.rows[q].L;
    return fig.rows[fig.nrows - 1].L;
}

// The n up to nmax whose frequency step 1/((n-1) dt) is nearest hz on a log
// scale; ties go to the larger n.
std::int32_t n_for_df(double dt, std::int64_t nmax, double hz)
{
    std::int32_t best = 0;
    double best_d = 0.0;
    for (std::int32_t n = 2; n <= maxseg && n <= nmax; n *= 2) {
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
// terminal only, once the run has lasted about a second: a percentage of
// the file, or the samples read when the size is not known (a pipe).
class progress final : public pair_source {
public:
    // passes: 2 when the record is read twice (a count, then the analysis);
    // size: the record's bytes, or 0 or less when not known.
    progress(pair_source& inner, const std::string& name, long long size, int passes, bool on)
        : inner_(inner), name_(name), size_(size), passes_(passes), on_(on)
    {
        start_ = std::chrono::steady_clock::now();
    }
    ~progress() override { erase(); }
    progress(const progress&) = delete;
    progress& operator=(const progress&) = delete;

    void pass(int p)
    {
        pass_ = p;
        count_ = 0;
    }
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
        if (size_ <= 0) {
            std::fprintf(stderr, "\rspectrel: %s %lld samples\033[K", name_.c_str(), static_cast<long long>(count_));
        } else {
            // Two passes over the record: the first half of the way is the
            // count, the second the analysis.
            const double part = static_cast<double>(inner_.offset()) / static_cast<double>(size_);
            const double done = passes_ == 1 ? part : pass_ == 1 ? part / 2 : 0.5 + part / 2;
            const int pct = static_cast<int>(100.0 * done);
            std::fprintf(stderr, "\rspectrel: %s %3d%%\033[K", name_.c_str(), pct < 100 ? pct : 99);
        }
        std::fflush(stderr);
        shown_ = true;
    }

    pair_source& inner_;
    const std::string& name_;
    long long size_;
    int passes_;
    bool on_;
    int pass_ = 1;
    bool shown_ = false;
    std::int64_t count_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

// One channel's part of an analysis.
struct channel {
    int column = 0;          // its amplitude column (0 for a record of pairs)
    std::string label;       // the header's name for it, or the number
    std::string output;      // its PSD file ("-": standard output)
    std::string stats;       // its statistics file, when asked for
    std::string error;       // what failed for this channel alone
    psd_summary sum;
};

// What one analysis gives, for the summary.
struct outcome {
    std::string input;
    std::string error;     // empty when the run went through (see each channel's too)
    bool several = false;  // several amplitude columns
    record_figures fig;    // the advisor's (two passes, --table)
    std::int64_t samples = 0;
    double t_first = 0.0;
    double t_last = 0.0;
    timing tm;
    plan p;
    std::vector<channel> ch;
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

// The same failures found in a single pass, by the checks of the times as
// they pass and by the record's figures at its end.
std::string check_error(const outcome& r, const checked_pairs& c)
{
    advise_result a;
    a.sample = c.sample();
    a.line = c.line();
    a.status = c.status() == time_check::time_not_finite ? advise_status::time_not_finite
                                                         : advise_status::time_backwards;
    return advise_error(r, a);
}

std::string read_error(const outcome& r, const read_result& x, const std::string& column)
{
    const std::string k = std::to_string(x.sample) + column;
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
        return at_line(r.input, x.line, "a number of sample " + std::to_string(x.sample) + " is too long to read");
    }
    return {};
}

std::string bad_line(const outcome& r, const pair_source& src, const options& o)
{
    // "column A", "columns T and A", "columns T, A1 and A2".
    std::vector<int> cols;
    if (o.tcol != 0) cols.push_back(o.tcol);
    cols.insert(cols.end(), o.acols.begin(), o.acols.end());
    std::string list;
    for (std::size_t k = 0; k < cols.size(); ++k)
        list += (k == 0 ? "" : k + 1 == cols.size() ? " and " : ", ") + std::to_string(cols[k]);
    return at_line(r.input, src.line(),
                   cols.size() == 1 ? "the line does not hold column " + list + " as a number"
                                    : "the line does not hold columns " + list + " as numbers");
}

// Copies the statistics rows, kept in a scratch file while the record is
// read, to their file through the output layer.
bool copy_stats(std::FILE* scratch, const std::string& name, std::FILE* in, const char* in_name)
{
    if (outfile::open(name.c_str(), in, in_name) != outfile::opened::ok) return false;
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

// The input of a run: a file by name, or standard input for "-".
struct input_file {
    std::FILE* f = nullptr;
    bool standard = false;
    input_file() = default;
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
    ~input_file()
    {
        if (f && !standard) std::fclose(f);
    }
    // The name the output layer compares outputs with (none for standard
    // input: it is compared by what it is open on).
    const char* name_for_outputs(const std::string& name) const { return standard ? nullptr : name.c_str(); }
};

bool open_input(const std::string& name, input_file& in)
{
    if (name != "-") {
        in.f = infile::open(name.c_str());
        return in.f != nullptr;
    }
    in.standard = true;
    in.f = stdin;
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    // The record reader has a buffer of its own: read straight into it.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    return true;
}

// The scratch files of the statistics, one per channel, closed with the run.
struct scratch_files {
    std::FILE* f[max_channels] = {};
    scratch_files() = default;
    scratch_files(const scratch_files&) = delete;
    scratch_files& operator=(const scratch_files&) = delete;
    ~scratch_files()
    {
        for (std::FILE* x : f)
            if (x) std::fclose(x);
    }
};

// The failure of the whole run.
void fail_run(outcome& r, std::string why)
{
    outfile::abandon();
    r.error = std::move(why);
}

// One analysis of one input: its channels from one read (or, when the
// segment size is to come from the table, two).
outcome analyse(const std::string& name, const options& o, bool on_terminal)
{
    const drained drain;
    outcome r;
    r.input = name;
    const int K = static_cast<int>(o.acols.size());
    r.several = K > 1;
    for (int k = 0; k < K; ++k) {
        channel c;
        c.column = o.columns ? o.acols[static_cast<std::size_t>(k)] : 0;
        c.label = std::to_string(c.column);
        r.ch.push_back(c);
    }

    input_file in;
    if (!open_input(name, in)) {
        r.error = name + ": cannot open: not a readable file";
        return r;
    }
    const char* in_name = in.name_for_outputs(name);
    auto restart = [&]() -> pair_source& {
        if (o.columns) {
            column_src.start(in.f, o.tcol, o.acols.data(), K, o.rate);
            // The header is read now, so that the outputs' names are known
            // before the analysis.
            column_src.prime();
            return column_src;
        }
        text_src.start(in.f);
        return text_src;
    };
    pair_source& base = restart();
    if (o.columns) {
        const std::vector<std::string> labels = labels_of(o.acols, column_src.header());
        for (int k = 0; k < K; ++k) r.ch[static_cast<std::size_t>(k)].label = labels[static_cast<std::size_t>(k)];
    }
    const infile::stamp before = in.standard ? infile::stamp{} : infile::stamp_of(in.f);
    const bool shown = on_terminal && !o.quiet;
    progress shower(base, name, in.standard ? -1 : before.size, o.one_pass ? 1 : 2, shown);
    // The progress line watches every read only where it is shown.
    pair_source& src = shown ? static_cast<pair_source&>(shower) : base;

    // The segment size: given, or from the frequency step and the rate, or
    // from the advisor's pass over the record.
    std::int32_t n = o.n;
    if (o.one_pass) {
        if (n == 0) n = n_for_df(1.0 / o.rate, maxseg, o.df_hz);
    } else {
        const advise_result a = advise(src, r.fig);
        if (src.failure() == source_failure::bad_line) {
            r.error = bad_line(r, src, o);
            return r;
        }
        if (a.status != advise_status::ok) {
            r.error = advise_error(r, a);
            return r;
        }
        r.samples = r.fig.N;
        r.t_first = r.fig.t_first;
        r.t_last = r.fig.t_last;
        if (o.table) return r;
        if (o.df_hz > 0.0) n = n_for_df(r.fig.T / (r.fig.N - 1), r.fig.N, o.df_hz);
        if (n == 0) n = default_n(r.fig);
        if (n > r.fig.N) {
            r.error = name + ": a segment of " + std::to_string(n) + " samples is longer than the record (" +
                      std::to_string(r.fig.N) + " samples)";
            return r;
        }
    }
    r.p = make_plan(n, o.mean ? 1 : 2, o.hann ? 2 : 1);

    // Every output's name is tried now, so that a name that cannot be
    // written fails before the analysis. The statistics are kept aside
    // until the PSDs are in place. With one channel its PSD file stays open
    // through the analysis; with several, each is opened at the end, one
    // after another.
    scratch_files scratch;
    for (int k = 0; k < K; ++k) {
        channel& c = r.ch[static_cast<std::size_t>(k)];
        if (o.stats.empty()) continue;
        c.stats = o.columns ? with_col(o.stats, c.label) : o.stats;
        const auto so = outfile::open(c.stats.c_str(), in.f, in_name);
        if (so != outfile::opened::ok) {
            r.error = c.stats + (so == outfile::opened::same_as_input ? ": the statistics file would replace the input"
                                                                      : ": cannot write the statistics file here");
            return r;
        }
        outfile::abandon();
        scratch.f[k] = std::tmpfile();
        if (!scratch.f[k]) {
            r.error = c.stats + ": cannot make a scratch file for the statistics";
            return r;
        }
        std::fputs("segment,mean,std_dev,rms,kurtosis\n", scratch.f[k]);
    }
    for (int k = 0; k < K; ++k) {
        channel& c = r.ch[static_cast<std::size_t>(k)];
        c.output = o.have_output ? o.output : r.several ? stem_of(name) + "." + c.label + ".psd" : default_output(name);
        if (o.columns) c.output = with_col(c.output, c.label);
        if (c.output == "-") {
            outfile::open_stdout();
            continue;
        }
        for (const auto& other : o.inputs) {
            if (other != "-" && infile::same_file(c.output.c_str(), other.c_str())) {
                fail_run(r, c.output + ": the output would replace the input " + other);
                return r;
            }
        }
        const auto op = outfile::open(c.output.c_str(), in.f, in_name);
        if (op != outfile::opened::ok) {
            fail_run(r, c.output + (op == outfile::opened::same_as_input ? ": the output would replace the input"
                                                                          : ": cannot write the output file here"));
            return r;
        }
        if (r.several) outfile::abandon();
    }

    // The analysis. In one pass the times are checked, and the record's
    // figures taken, as the samples go by.
    pair_source* rows = &src;
    if (o.one_pass) {
        checker.start(src);
        rows = &checker;
    } else {
        std::rewind(in.f);
        restart();
        shower.pass(2);
    }
    if (r.several) fan.start(*rows, column_src, K);
    timing tms[max_channels];
    std::int32_t navg[max_channels] = {};   // segments handed to the transform, per channel
    for (int k = 0; k < K; ++k) {
        clear(sps[k]);
        segs[k].nread = 0;
    }
    const plan& p = r.p;
    for (bool first = true;; first = false) {
        if (r.several) fan.fill(first ? p.nsegment : p.nhs);
        bool ended = false;
        for (int k = 0; k < K; ++k) {
            pair_source& from = r.several ? fan.channel(k) : *rows;
            segment& seg = segs[k];
            const read_result x = first ? read2(from, p, seg, tms[k]) : read3(from, p, seg);
            if (o.one_pass && checker.status() != time_check::ok) {
                fail_run(r, check_error(r, checker));
                return r;
            }
            if (rows->failure() == source_failure::bad_line) {
                fail_run(r, bad_line(r, *rows, o));
                return r;
            }
            if (x.status != read_status::full && x.status != read_status::end) {
                const std::string where =
                    r.several ? " in column " + std::to_string(o.acols[static_cast<std::size_t>(k)]) : std::string();
                fail_run(r, read_error(r, x, where));
                return r;
            }
            holddat(p, seg);
            if (x.status == read_status::end) {
                ended = true;
                continue;
            }
            if (scratch.f[k]) stats_row(scratch.f[k], ++navg[k], seg);
            fourier.submit(p, seg.ave, seg.y, sps[k]);
        }
        if (!ended) continue;
        if (!first) break;
        if (!o.one_pass) {
            // The advisor counted enough samples.
            fail_run(r, name + ": the record ended before the first segment was full");
            return r;
        }
        // In one pass a short record shows here, after the checks the
        // advisor makes at its end.
        if (checker.count() < 2) {
            fail_run(r, name + ": the record holds fewer than two (time, amplitude) samples");
        } else if (checker.last_time() == checker.first_time()) {
            fail_run(r, name + ": the time stamps do not advance");
        } else {
            fail_run(r, name + ": a segment of " + std::to_string(n) + " samples is longer than the record (" +
                            std::to_string(checker.count()) + " samples)");
        }
        return r;
    }
    shower.erase();
    r.tm = tms[0];
    if (o.one_pass) {
        r.samples = checker.count();
        r.t_first = checker.first_time();
        r.t_last = checker.last_time();
    }
    // A file that changed while it was read (a pipe has no stamp to compare).
    const bool changed = !in.standard && ((!o.one_pass && r.fig.N < advisor_cap && segs[0].nread != r.fig.N) ||
                                          infile::stamp_of(in.f) != before);
    if (changed) {
        fail_run(r, name + ": the file changed while it was read");
        return r;
    }

    fourier.finish();
    for (int k = 0; k < K; ++k) {
        channel& c = r.ch[static_cast<std::size_t>(k)];
        if (r.several && outfile::open(c.output.c_str(), in.f, in_name) != outfile::opened::ok) {
            c.error = c.output + ": cannot write the output file here";
            continue;
        }
        c.sum = psd(sps[k], p.nsegment, r.tm.df, [](const char* text, std::size_t len) { outfile::write(text, len); });
        if (!outfile::commit()) {
            c.error = (c.output == "-" ? std::string("standard output") : c.output) + ": could not write the PSD";
            continue;
        }
        if (scratch.f[k]) {
            const bool ok = !std::ferror(scratch.f[k]) && copy_stats(scratch.f[k], c.stats, in.f, in_name);
            if (!ok) c.error = c.stats + ": could not write the statistics file";
        }
    }
    return r;
}

void print_json(const outcome& r, const options& o)
{
    const std::size_t nobj = r.several ? r.ch.size() : 1;
    for (std::size_t k = 0; k < nobj; ++k) {
        const channel& c = r.ch[k];
        std::string s = "{\"input\":" + json_string(r.input);
        if (r.several) {
            s += ",\"column\":" + json_string(c.label);
            s += ",\"column_number\":" + std::to_string(c.column);
        }
        if (!c.output.empty()) s += ",\"output\":" + json_string(c.output);
        const std::string& error = r.error.empty() ? c.error : r.error;
        if (error.empty()) {
            s += ",\"samples\":" + std::to_string(r.samples);
            s += ",\"time_first\":" + shortest(r.t_first);
            s += ",\"time_last\":" + shortest(r.t_last);
            if (!o.table) {
                s += ",\"dt\":" + shortest(r.tm.dt);
                s += ",\"sample_rate\":" + shortest(r.tm.sr);
                s += ",\"n\":" + std::to_string(r.p.nsegment);
                s += ",\"df\":" + shortest(c.sum.df);
                s += ",\"averages\":" + std::to_string(c.sum.nave);
                s += std::string(",\"mean_removal\":") + (r.p.imr == 1 ? "true" : "false");
                s += std::string(",\"window\":") + (r.p.ihw == 2 ? "\"hann\"" : "\"rect\"");
                s += ",\"peak_frequency\":" + shortest(c.sum.peak_freq);
                s += ",\"peak_psd\":" + shortest(c.sum.peak);
                s += ",\"rms\":" + shortest(c.sum.rms);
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
            s += ",\"error\":" + json_string(error);
        }
        s += "}\n";
        std::fputs(s.c_str(), stdout);
    }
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
    std::fprintf(to, "  record    %lld samples, %.9g to %.9g s, dt %.6g s (%.6g samples/s)\n",
                 static_cast<long long>(r.samples), r.t_first, r.t_last, r.tm.dt, r.tm.sr);
    std::fprintf(to, "  segments  %ld samples, df %.6g Hz, %ld averages, %s, %s window\n",
                 static_cast<long>(r.p.nsegment), r.tm.df, static_cast<long>(r.ch[0].sum.nave),
                 r.p.imr == 1 ? "mean removed" : "mean kept", r.p.ihw == 2 ? "Hann" : "rectangular");
    for (const channel& c : r.ch) {
        if (!c.error.empty()) continue;
        if (r.several) std::fprintf(to, "  column    %s (%d)\n", c.label.c_str(), c.column);
        if (c.sum.peak > 0.0)
            std::fprintf(to, "  peak      %.6g Hz, %.6g unit^2/Hz\n", c.sum.peak_freq, c.sum.peak);
        else
            std::fprintf(to, "  peak      none (no line above 0)\n");
        std::fprintf(to, "  rms       %.6g unit\n", c.sum.rms);
        std::fprintf(to, "  output    %s\n", c.output == "-" ? "standard output" : c.output.c_str());
    }
}

// Whether any channel's PSD was written.
bool done_any(const outcome& r)
{
    for (const channel& c : r.ch)
        if (c.error.empty()) return true;
    return false;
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
        bool all_done = r.error.empty();
        if (!r.error.empty()) std::fprintf(stderr, "spectrel: %s\n", r.error.c_str());
        for (const channel& c : r.ch) {
            if (r.error.empty() && !c.error.empty()) {
                std::fprintf(stderr, "spectrel: %s\n", c.error.c_str());
                all_done = false;
            }
        }
        if (!all_done) status = 1;
        if (o.json) {
            print_json(r, o);
        } else if (!o.quiet && r.error.empty() && (o.table || done_any(r))) {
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
