// The command line's options, parsed without side effects.
#include "cli/options.h"

#include "cli/naming.h"

#include "engine/plan.h"
#include "engine/report/bands.h"
#include "engine/source/columns.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace spectrel::cli {

namespace {

parsed bad(parsed& res, const std::string& what)
{
    res.action = parsed::what::usage_error;
    res.error = what;
    return res;
}

bool parse_int(const char* s, long long& v)
{
    if (!*s) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoll(s, &end, 10);
    return *end == '\0' && errno == 0;
}

bool parse_finite(const char* s, double& v)
{
    if (!*s) return false;
    char* end = nullptr;
    v = std::strtod(s, &end);
    return *end == '\0' && std::isfinite(v);
}

// A byte as a message shows it: \xHH.
std::string escaped_byte(char ch)
{
    char b[8];
    std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned char>(ch));
    return b;
}

bool parse_positive(const char* s, double& v)
{
    if (!*s) return false;
    char* end = nullptr;
    v = std::strtod(s, &end);
    return *end == '\0' && std::isfinite(v) && v > 0.0;
}

// --columns: "A", or "T,A1[,A2...]" with at most max_channels amplitude
// columns; each a number from 1 or a header's name, all different. False
// when it is not.
bool parse_columns(const std::string& text, column_choice& c, int& tcol, std::vector<int>& acols)
{
    std::vector<int> nums;
    std::vector<std::string> names;
    std::size_t at = 0;
    for (;;) {
        // A name in double quotes may hold commas.
        std::size_t comma = text.find(',', at);
        std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (at < text.size() && text[at] == '"') {
            const std::size_t close = text.find('"', at + 1);
            if (close == std::string::npos) return false;
            part = text.substr(at + 1, close - at - 1);
            comma = close + 1 < text.size() ? close + 1 : std::string::npos;
            if (comma != std::string::npos && text[comma] != ',') return false;
            if (part.empty()) return false;
            nums.push_back(0);
            for (std::size_t q = 0; q + 1 < nums.size(); ++q)
                if (names[q] == part) return false;
            names.push_back(part);
            if (comma == std::string::npos) break;
            at = comma + 1;
            continue;
        }
        if (part.empty() || nums.size() > static_cast<std::size_t>(max_channels)) return false;
        long long v = 0;
        const bool number = parse_int(part.c_str(), v);
        if (number && (v < 1 || v > 1000000)) return false;
        for (std::size_t q = 0; q < nums.size(); ++q)
            if (number ? nums[q] == v : names[q] == part) return false;
        nums.push_back(number ? static_cast<int>(v) : 0);
        names.push_back(number ? std::string() : part);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (nums.size() > static_cast<std::size_t>(max_channels) + 1) return false;
    c = column_choice{};
    c.time = nums.size() > 1;
    c.count = static_cast<int>(nums.size());
    for (std::size_t q = 0; q < nums.size(); ++q) {
        c.number[q] = nums[q];
        c.name[q] = names[q];
    }
    tcol = c.time ? nums[0] : 0;
    acols.assign(nums.begin() + (c.time ? 1 : 0), nums.end());
    return true;
}

// The option a message names: a long option as it was written (up to any
// '='), a short one by its letter, even inside a group such as -qx.
std::string as_written(const char* arg, int letter)
{
    const std::string a = arg;
    if (a.compare(0, 2, "--") == 0) return a.substr(0, a.find('='));
    if (letter > 0 && letter < 128) return std::string("-") + static_cast<char>(letter);
    return a;
}

// What is wrong with an option getopt refused: a value given to an option
// that takes none, a prefix of several long options, or an unknown one.
std::string misuse(const char* arg, int letter, const option* longopts)
{
    const std::string name = as_written(arg, letter);
    if (name.compare(0, 2, "--") == 0) {
        const std::string stem = name.substr(2);
        std::vector<std::string> found;
        for (const option* p = longopts; p->name; ++p) {
            if (stem == p->name && std::strchr(arg, '=')) return "option '--" + stem + "' takes no value";
            if (std::string(p->name).compare(0, stem.size(), stem) == 0) found.emplace_back(p->name);
        }
        std::sort(found.begin(), found.end());
        std::string matches;
        const auto n = found.size();
        for (const std::string& f : found) matches += (matches.empty() ? "--" : ", --") + f;
        if (n > 1) return "option '" + name + "' is ambiguous: " + matches;
        if (n == 1 && std::strchr(arg, '=')) return "option '" + name + "' takes no value";
    }
    return "unknown option '" + name + "'";
}

// --tol: "DB", or "+UP,-DOWN" with both signs written.
bool parse_tolerance(const char* s, double& up, double& down)
{
    const char* comma = std::strchr(s, ',');
    if (!comma) {
        // "+3" alone would say nothing of the other side.
        double v = 0.0;
        if (*s == '+' || !parse_positive(s, v)) return false;
        up = down = v;
        return true;
    }
    const std::string a(s, comma);
    const std::string b(comma + 1);
    double u = 0.0;
    double d = 0.0;
    if (a.size() < 2 || a[0] != '+' || b.size() < 2 || b[0] != '-') return false;
    // The number after each sign must not carry one of its own.
    if (a[1] == '+' || a[1] == '-' || b[1] == '+' || b[1] == '-') return false;
    if (!parse_positive(a.c_str() + 1, u) || !parse_positive(b.c_str() + 1, d)) return false;
    up = u;
    down = d;
    return true;
}

// --band: "F1:F2", hertz from 0, F1 below F2.
bool parse_band(const char* s, band& b)
{
    const char* colon = std::strchr(s, ':');
    if (!colon) return false;
    const std::string lo(s, colon);
    const std::string hi(colon + 1);
    double l = 0.0;
    double h = 0.0;
    if (lo.empty()) return false;
    char* end = nullptr;
    l = std::strtod(lo.c_str(), &end);
    if (*end != '\0' || !std::isfinite(l) || l < 0.0) return false;
    l = l + 0.0;   // -0 is 0
    if (!parse_positive(hi.c_str(), h) || !(l < h)) return false;
    b.low = l;
    b.high = h;
    return true;
}

}  // namespace

namespace {

// What the options tell beyond the options of the run: the checks between
// options need them.
struct flags {
    bool have_n = false;
    bool have_overlap = false;
    bool have_tol = false;
    bool have_rms_tol = false;
    bool have_channels = false;
    bool have_offset = false;
    std::string columns;                   // -c as given, read once every option is known
    parsed::what stop = parsed::what::run;  // help or version: nothing else is read
};

// Takes an option's value (nullptr for an option without one) into the
// options; the text of what is wrong with it, empty when nothing is.
using apply_fn = std::string (*)(options&, flags&, const char*);

// One option, defined once: --help, the parser and the option list of the
// manual come from this table. A row without a name is a line of --help
// alone (a second form of an option); an option without help is told of in
// another's (--rate, under -c A --rate HZ).
struct option_spec {
    const char* name;       // the long name
    char letter;            // the short one (0: none)
    const char* value;      // the value's name (nullptr: the option takes none)
    const char* synopsis;   // for a row of --help alone: its left column
    const char* help;       // its lines in --help, each ending in a newline
    apply_fn apply;
};

constexpr int first_index = 1000;

const option_spec option_table[] = {
    {"segment", 'n', "N", nullptr,
     "samples per segment: a power of two from 2 to 65536,\n"
     "at most the record's samples; the record is then\n"
     "read once (so is it with --df and --rate)\n",
     [](options& o, flags& f, const char* v) -> std::string {
         long long n = 0;
         if (!parse_int(v, n) || stages_of(n) == 0)
             return std::string("-n: '") + v + "' is not a power of two from 2 to 65536";
         o.n = static_cast<std::int32_t>(n);
         f.have_n = true;
         return {};
     }},
    {"df", 0, "HZ", nullptr,
     "instead of -n: the segment whose frequency step\n"
     "1/((n-1) dt) is nearest HZ\n"
     "(default: the largest segment, 8 to 65536, whose\n"
     "average has at least --dof effective degrees of\n"
     "freedom; 8 when none has, with a note)\n",
     [](options& o, flags&, const char* v) -> std::string {
         return parse_positive(v, o.df_hz) ? std::string() : std::string("--df: '") + v + "' is not a positive number of hertz";
     }},
    {"dof", 0, "D", nullptr,
     "the degrees of freedom the default segment must\n"
     "reach (default 120)\n",
     [](options& o, flags&, const char* v) -> std::string {
         return parse_positive(v, o.dof) ? std::string() : std::string("--dof: '") + v + "' is not a positive number";
     }},
    {"confidence", 0, "P", nullptr,
     "each line's confidence bounds at level P, from\n"
     "the chi-square distribution (default 0.90)\n",
     [](options& o, flags&, const char* v) -> std::string {
         if (!parse_positive(v, o.confidence) || o.confidence >= 1.0)
             return std::string("--confidence: '") + v + "' is not a level between 0 and 1";
         return {};
     }},
    {"convention", 0, "C", nullptr,
     "classic (the default: df 1/((n-1) dt), as the\n"
     "dialogue) or standard (df fs/n, lines to Nyquist,\n"
     "each segment's own mean: the usual Welch estimate)\n",
     [](options& o, flags&, const char* v) -> std::string {
         if (std::strcmp(v, "classic") == 0) o.conv = convention::classic;
         else if (std::strcmp(v, "standard") == 0) o.conv = convention::standard;
         else return std::string("--convention: '") + v + "' is neither classic nor standard";
         return {};
     }},
    {"format", 0, "F", nullptr,
     "psd (the default: frequency and PSD) or csv (the\n"
     "settings, then frequency, psd, dof, lower, upper)\n",
     [](options& o, flags&, const char* v) -> std::string {
         if (std::strcmp(v, "psd") == 0) o.csv = false;
         else if (std::strcmp(v, "csv") == 0) o.csv = true;
         else return std::string("--format: '") + v + "' is neither psd nor csv";
         return {};
     }},
    {"unit", 0, "NAME", nullptr,
     "the amplitude's unit for the summary, JSON and csv\n",
     [](options& o, flags&, const char* v) -> std::string {
         o.unit = v;
         if (o.unit.empty()) return "--unit: the name is empty";
         for (const char ch : o.unit)
             if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
                 return "--unit: the name holds a control character (" + escaped_byte(ch) +
                        "); a unit is one line of printable text";
         return {};
     }},
    {"gain", 0, "K", nullptr,
     "every amplitude times K (G to m/s^2: 9.80665): the\n"
     "PSD, its figures and the statistics file with it\n",
     [](options& o, flags&, const char* v) -> std::string {
         return parse_positive(v, o.gain) ? std::string() : std::string("--gain: '") + v + "' is not a positive number";
     }},
    {"integrate", 0, "I", nullptr,
     "1: the PSD of the record's time integral (velocity\n"
     "from acceleration), 2: of its second (displacement),\n"
     "each line divided by (2 pi f)^2 or (2 pi f)^4, DC 0;\n"
     "it is the PSD written, and every figure is of it;\n"
     "2 adds the peak-to-peak 6 x rms; --unit m/s^2\n"
     "becomes m/s or m; line k is divided at its bin's\n"
     "frequency k fs/n; peak, rms and p-p cover a band:\n"
     "the profile's, else the first --band's, else\n"
     "from --fmin to the top\n",
     [](options& o, flags&, const char* v) -> std::string {
         if (std::strcmp(v, "1") == 0) o.integrate = 1;
         else if (std::strcmp(v, "2") == 0) o.integrate = 2;
         else return std::string("--integrate: '") + v + "' is neither 1 nor 2";
         return {};
     }},
    {"fmin", 0, "HZ", nullptr,
     "the low edge of an integral's figures (default:\n"
     "line 4, line 3 with rect, clear of the DC leakage)\n",
     [](options& o, flags&, const char* v) -> std::string {
         return parse_positive(v, o.fmin) ? std::string()
                                          : std::string("--fmin: '") + v + "' is not a positive number of hertz";
     }},
    {"profile", 0, "FILE", nullptr,
     "judge each PSD against a test profile: a line per\n"
     "breakpoint, FREQUENCY LEVEL or FREQUENCY SLOPE dB/oct\n"
     "('#' comments), joined on log-log axes; it passes\n"
     "when every line from its first to its last\n"
     "frequency is within --tol and their rms within\n"
     "--rms-tol of the profile's\n",
     [](options& o, flags&, const char* v) -> std::string {
         o.profile = v;
         return o.profile.empty() ? "--profile: the name is empty" : std::string();
     }},
    {"tol", 0, "DB", nullptr,
     "the lines' tolerance: +/-DB (default 3), or\n",
     [](options& o, flags& f, const char* v) -> std::string {
         if (!parse_tolerance(v, o.tol_up, o.tol_down))
             return std::string("--tol: '") + v + "' is not DB or +UP,-DOWN (positive numbers of decibels)";
         f.have_tol = true;
         return {};
     }},
    {nullptr, 0, nullptr, "--tol +UP,-DOWN",
     "UP dB above and DOWN dB below the profile\n", nullptr},
    {"rms-tol", 0, "PCT", nullptr,
     "the rms's tolerance, in percent (default 10)\n",
     [](options& o, flags& f, const char* v) -> std::string {
         if (!parse_positive(v, o.rms_tol)) return std::string("--rms-tol: '") + v + "' is not a positive percentage";
         f.have_rms_tol = true;
         return {};
     }},
    {"band", 0, "F1:F2", nullptr,
     "the rms over the lines from F1 to F2 Hz; may be\n"
     "given again for more bands\n",
     [](options& o, flags&, const char* v) -> std::string {
         band b;
         if (!parse_band(v, b)) return std::string("--band: '") + v + "' is not F1:F2 (hertz, F1 below F2)";
         o.bands.push_back(b);
         return {};
     }},
    {"octave", 0, "B", nullptr,
     "1/B-octave bands (B: 1, 3, 6 or 12; IEC 61260-1,\n"
     "base 10) over the PSD's lines, each line split\n"
     "between the bands it overlaps; with --format csv\n"
     "also a file: INPUT with .octB.csv for its extension\n",
     [](options& o, flags&, const char* v) -> std::string {
         long long b = 0;
         if (!parse_int(v, b) || b < 1 || b > 12 || !octave_fraction(static_cast<int>(b)))
             return std::string("--octave: '") + v + "' is not 1, 3, 6 or 12";
         o.octave = static_cast<int>(b);
         return {};
     }},
    {"octave-file", 0, "FILE", nullptr,
     "the octave bands' file ({col} as in -o)\n",
     [](options& o, flags&, const char* v) -> std::string {
         o.octave_file = v;
         if (o.octave_file.empty()) return "--octave-file: the name is empty";
         if (o.octave_file == "-") return "--octave-file: '-' would be standard output; the bands go to a file";
         return {};
     }},
    {"overlap", 0, "PCT", nullptr,
     "with --convention standard: the percent of its\n"
     "samples each segment shares with the next, 0 to 95\n"
     "(default 50; the classic convention shares half)\n",
     [](options& o, flags& f, const char* v) -> std::string {
         double pct = 0.0;
         if (!parse_finite(v, pct) || !(pct >= 0.0 && pct <= 95.0))
             return std::string("--overlap: '") + v + "' is not a percent from 0 to 95";
         o.overlap = pct;
         f.have_overlap = true;
         return {};
     }},
    {"max-hold", 0, nullptr, nullptr,
     "each line's largest single-segment PSD as well:\n"
     "a max_hold column in csv, its peak in JSON\n",
     [](options& o, flags&, const char*) -> std::string {
         o.max_hold = true;
         return {};
     }},
    {"spectrogram", 0, "FILE", nullptr,
     "each segment's PSD with its start time, to FILE:\n"
     "a .csv long table (segment,time,frequency,psd) or\n"
     "a .npy array (times down, frequencies across)\n",
     [](options& o, flags&, const char* v) -> std::string {
         o.spectrogram = v;
         const auto ends = [&](const char* x) {
             const std::size_t n = std::strlen(x);
             return o.spectrogram.size() > n && o.spectrogram.compare(o.spectrogram.size() - n, n, x) == 0;
         };
         if (!ends(".csv") && !ends(".npy"))
             return std::string("--spectrogram: '") + v + "' ends neither in .csv nor in .npy";
         return {};
     }},
    {"cross", 0, "A,B", nullptr,
     "with --convention standard: the cross-spectrum,\n"
     "coherence and transfer functions H1, H2 from\n"
     "column A to column B (numbers or names), to\n"
     "INPUT's stem.A-B.cross.csv; may be repeated\n",
     [](options& o, flags&, const char* v) -> std::string {
         const std::string t = v;
         const std::size_t comma = t.find(',');
         if (comma == std::string::npos || comma == 0 || comma + 1 == t.size() ||
             t.find(',', comma + 1) != std::string::npos)
             return std::string("--cross: '") + v + "' is not two columns A,B";
         o.cross.emplace_back(t.substr(0, comma), t.substr(comma + 1));
         return {};
     }},
    {"peaks", 0, "N", nullptr,
     "list up to N peaks, the most prominent first: lines\n"
     "standing 6 dB or more (more with few degrees of\n"
     "freedom) over the lines around them, within the\n"
     "profile's band (else every line above DC)\n",
     [](options& o, flags&, const char* v) -> std::string {
         long long n = 0;
         if (!parse_int(v, n) || n < 1 || n > 1000)
             return std::string("--peaks: '") + v + "' is not a whole number from 1 to 1000";
         o.peaks = static_cast<std::int32_t>(n);
         return {};
     }},
    {"mean", 0, nullptr, nullptr,
     "remove each segment's mean (the default)\n",
     [](options& o, flags&, const char*) -> std::string {
         o.mean = true;
         return {};
     }},
    {"no-mean", 0, nullptr, nullptr,
     "keep the mean\n",
     [](options& o, flags&, const char*) -> std::string {
         o.mean = false;
         return {};
     }},
    {"window", 'w', "W", nullptr,
     "hann (the default) or rect\n",
     [](options& o, flags&, const char* v) -> std::string {
         if (std::strcmp(v, "hann") == 0) o.hann = true;
         else if (std::strcmp(v, "rect") == 0) o.hann = false;
         else return std::string("--window: '") + v + "' is neither hann nor rect";
         return {};
     }},
    {"output", 'o', "FILE", nullptr,
     "the PSD file, for one INPUT ('-': standard output);\n"
     "default: INPUT with its extension replaced by .psd\n"
     "(.psd.csv with --format csv);\n"
     "{col} in FILE stands for the column's name\n",
     [](options& o, flags&, const char* v) -> std::string {
         o.have_output = true;
         o.output = v;
         return o.output.empty() ? "--output: the name is empty" : std::string();
     }},
    {"columns", 'c', "T,A", nullptr,
     "read a table: T and A are the time and amplitude\n"
     "columns, by number from 1 or by the header's name\n"
     "(in double quotes when it holds a comma); fields\n"
     "separated by commas, semicolons, tabs or blanks;\n"
     "a header and lines starting with # are skipped\n"
     "(default: a table of two columns, time and\n"
     "amplitude; one column with --rate)\n",
     [](options& o, flags& f, const char* v) -> std::string {
         o.columns = true;
         f.columns = v;
         return {};
     }},
    {nullptr, 0, nullptr, "-c T,A1,A2,...",
     "up to 8 amplitude columns in one read, a PSD for\n"
     "each: INPUT with .COLUMN.psd for its extension\n"
     "(COLUMN: the header's name for it, else its\n"
     "number); -o and --stats then need {col}\n", nullptr},
    {nullptr, 0, nullptr, "-c A --rate HZ",
     "amplitudes only, sample k at time (k-1)/HZ; with a\n"
     "time column, its times are not read\n", nullptr},
    {"rate", 0, "HZ", nullptr, nullptr,   // told of under -c A --rate HZ
     [](options& o, flags&, const char* v) -> std::string {
         if (!parse_positive(v, o.rate)) return std::string("--rate: '") + v + "' is not a positive number of hertz";
         // Times (k - 1)/rate and the frequencies from them must be
         // finite numbers, however long the record.
         if (o.rate < 1e-280 || o.rate > 1e280)
             return std::string("--rate: '") + v + "' is out of range: a sample rate from 1e-280 to 1e280 Hz";
         return {};
     }},
    {"raw", 0, "TYPE", nullptr,
     "the inputs are raw binary samples, interleaved:\n"
     "f32le, f64le, s16le, s24le, s32le (or ...be for\n"
     "big-endian); integers scaled to +-1 full scale;\n"
     "needs --rate HZ\n",
     [](options& o, flags&, const char* v) -> std::string {
         if (!raw_type_named(v, o.layout.type))
             return std::string("--raw: '") + v +
                    "' is not a sample type: f32le, f64le, s16le, s24le, s32le, f32be, f64be, s16be, s24be or s32be";
         o.raw = true;
         return {};
     }},
    {"channels", 0, "K", nullptr,
     "with --raw: K channels, interleaved (default 1)\n",
     [](options& o, flags& f, const char* v) -> std::string {
         long long k = 0;
         if (!parse_int(v, k) || k < 1 || k > max_file_channels)
             return std::string("--channels: '") + v + "' is not a channel count from 1 to " +
                    std::to_string(max_file_channels);
         o.layout.channels = static_cast<int>(k);
         f.have_channels = true;
         return {};
     }},
    {"offset", 0, "BYTES", nullptr,
     "with --raw: a header of BYTES bytes to skip\n",
     [](options& o, flags& f, const char* v) -> std::string {
         long long k = 0;
         if (!parse_int(v, k) || k < 0) return std::string("--offset: '") + v + "' is not a count of bytes (0 or more)";
         o.layout.offset = k;
         f.have_offset = true;
         return {};
     }},
    {"pick", 0, "K,...", nullptr,
     "the channels read of a sound file, raw record or\n"
     "universal file, by number from 1 (default: every\n"
     "channel, up to 8); a PSD for each, as columns\n",
     [](options& o, flags&, const char* v) -> std::string {
         o.picks.clear();
         const std::string list = v;
         const std::string wrong =
             std::string("--pick: '") + v + "' is not a list of up to 8 different channel numbers from 1";
         std::size_t at = 0;
         for (;;) {
             const std::size_t comma = list.find(',', at);
             const std::string part = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
             long long k = 0;
             if (!parse_int(part.c_str(), k) || k < 1 || k > max_file_channels ||
                 o.picks.size() >= static_cast<std::size_t>(max_channels))
                 return wrong;
             for (const int q : o.picks)
                 if (q == k) return wrong;
             o.picks.push_back(static_cast<int>(k));
             if (comma == std::string::npos) break;
             at = comma + 1;
         }
         return {};
     }},
    {"stop-at-text", 0, nullptr, nullptr,
     "a line that is not data ends the record (else the\n"
     "run fails there)\n",
     [](options& o, flags&, const char*) -> std::string {
         o.stop_at_text = true;
         return {};
     }},
    {"allow-gaps", 0, nullptr, nullptr,
     "analyse uneven time steps (gaps, repeated times),\n"
     "counting them (else the run fails at the first)\n",
     [](options& o, flags&, const char*) -> std::string {
         o.allow_gaps = true;
         return {};
     }},
    {"at-gaps", 0, "split", nullptr,
     "cut the record at each gap (a time more than half\n"
     "an interval off the even grid): segments of each\n"
     "even stretch, none across a gap, all averaged\n"
     "together (join: as --allow-gaps; fail: the default)\n",
     [](options& o, flags&, const char* v) -> std::string {
         if (std::strcmp(v, "split") == 0) o.split_gaps = true;
         else if (std::strcmp(v, "join") == 0) o.allow_gaps = true;
         else if (std::strcmp(v, "fail") != 0)
             return std::string("--at-gaps: '") + v + "' is neither split, join nor fail";
         return {};
     }},
    {"skip-text", 0, nullptr, nullptr,
     "skip a line that is not data, and count it\n",
     [](options& o, flags&, const char*) -> std::string {
         o.skip_text = true;
         return {};
     }},
    {"start", 0, "T", nullptr,
     "analyse from time T s on the record's time axis\n",
     [](options& o, flags&, const char* v) -> std::string {
         if (!parse_finite(v, o.start)) return std::string("--start: '") + v + "' is not a time in seconds";
         o.have_start = true;
         return {};
     }},
    {"end", 0, "T", nullptr,
     "analyse up to time T s\n",
     [](options& o, flags&, const char* v) -> std::string {
         if (!parse_finite(v, o.end)) return std::string("--end: '") + v + "' is not a time in seconds";
         o.have_end = true;
         return {};
     }},
    {"json", 0, nullptr, nullptr,
     "one JSON object per INPUT (per column with several)\n"
     "on standard output\n",
     [](options& o, flags&, const char*) -> std::string {
         o.json = true;
         return {};
     }},
    {"stats", 0, "FILE", nullptr,
     "each averaged segment's statistics as CSV (one INPUT)\n",
     [](options& o, flags&, const char* v) -> std::string {
         o.stats = v;
         if (o.stats.empty()) return "--stats: the name is empty";
         if (o.stats == "-") return "--stats: '-' would be standard output; the statistics go to a file";
         return {};
     }},
    {"quiet", 'q', nullptr, nullptr,
     "print nothing but errors\n",
     [](options& o, flags&, const char*) -> std::string {
         o.quiet = true;
         return {};
     }},
    {"table", 0, nullptr, nullptr,
     "print the record's figures and the table of\n"
     "segment sizes, then exit\n",
     [](options& o, flags&, const char*) -> std::string {
         o.table = true;
         return {};
     }},
    {"help", 'h', nullptr, nullptr,
     "this text\n",
     [](options&, flags& f, const char*) -> std::string {
         f.stop = parsed::what::help;
         return {};
     }},
    {"version", 'V', nullptr, nullptr,
     "the program's version\n",
     [](options&, flags& f, const char*) -> std::string {
         f.stop = parsed::what::version;
         return {};
     }},
};

const char usage_head[] = "Usage: spectrel [OPTIONS] INPUT...   one analysis per INPUT, no questions asked\n       spectrel -n N -o FILE [OPTIONS] -   the record from standard input\n       spectrel --table INPUT...     the record's figures and the table of segment sizes\n       spectrel                      the console dialogue\n\nPower spectral density of a time history (time, amplitude) by averaging\nthe spectra of half-overlapping segments.\n\n";
const char usage_tail[] = "\nINPUT '-' is standard input, read once: it needs -o FILE, and -n N (or\n--df HZ with --rate HZ).\n\nExit status: 0 when every INPUT gave its PSD, 1 when any failed (the\nothers are still done), 2 for a usage error or a profile that cannot be\nread, 3 when every INPUT gave its PSD and one is out of the profile's\ntolerance.\n";

// The left column of an option's first line in --help.
std::string synopsis_of(const option_spec& s)
{
    if (s.synopsis) return s.synopsis[0] == '-' && s.synopsis[1] == '-' ? std::string("    ") + s.synopsis : s.synopsis;
    std::string left = s.letter ? std::string("-") + s.letter + ", --" + s.name : std::string("    --") + s.name;
    if (s.value) left += std::string(" ") + s.value;
    return left;
}

}  // namespace

std::string usage_text()
{
    constexpr std::size_t column = 22;   // the help texts start at column 24
    std::string t = std::string(usage_head) + "Options:\n";
    for (const option_spec& s : option_table) {
        if (!s.help) continue;
        std::string left = synopsis_of(s);
        left += left.size() < column ? std::string(column - left.size(), ' ') : std::string(2, ' ');
        const std::string help = s.help;
        std::size_t at = 0;
        for (std::size_t end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
            t += "  " + (at == 0 ? left : std::string(column, ' ')) + help.substr(at, end + 1 - at);
        }
    }
    return t + usage_tail;
}

std::vector<std::string> option_names()
{
    std::vector<std::string> v;
    for (const option_spec& s : option_table)
        if (s.name) v.emplace_back(s.name);
    return v;
}

bool octave_file_wanted(const options& o)
{
    return o.octave != 0 && (o.csv || !o.octave_file.empty());
}

parsed parse(int argc, char** argv)
{
    // getopt's tables, made from the options' table: each option's value is
    // its index there, from 1000 on, or its letter.
    static const std::vector<option> longopts = [] {
        std::vector<option> v;
        for (std::size_t k = 0; k < sizeof option_table / sizeof option_table[0]; ++k) {
            const option_spec& s = option_table[k];
            if (s.name)
                v.push_back({s.name, s.value ? required_argument : no_argument, nullptr,
                             s.letter ? s.letter : static_cast<int>(first_index + k)});
        }
        v.push_back({nullptr, 0, nullptr, 0});
        return v;
    }();
    static const std::string shortopts = [] {
        std::string v = ":";
        for (const option_spec& s : option_table)
            if (s.name && s.letter) v += std::string(1, s.letter) + (s.value ? ":" : "");
        return v;
    }();
    parsed res;
    options& o = res.o;
    flags f;
    opterr = 0;
    optind = 0;   // from the start, whatever was parsed before
    int c;
    while ((c = getopt_long(argc, argv, shortopts.c_str(), longopts.data(), nullptr)) != -1) {
        if (c == ':') return bad(res, "option '" + as_written(argv[optind - 1], optopt) + "' needs a value");
        const option_spec* s = nullptr;
        for (std::size_t k = 0; k < sizeof option_table / sizeof option_table[0]; ++k) {
            const option_spec& t = option_table[k];
            if (t.name && (t.letter ? c == t.letter : c == static_cast<int>(first_index + k))) s = &t;
        }
        if (!s) return bad(res, misuse(argv[optind - 1], optopt, longopts.data()));
        const std::string error = s->apply(o, f, optarg);
        if (!error.empty()) return bad(res, error);
        if (f.stop != parsed::what::run) {
            res.action = f.stop;
            return res;
        }
    }
    for (int a = optind; a < argc; ++a) o.inputs.emplace_back(argv[a]);

    if (o.inputs.empty()) return bad(res, "no INPUT given");
    if (f.have_n && o.df_hz > 0.0) return bad(res, "-n and --df both choose the segment; give one");
    if (o.have_output && o.inputs.size() > 1) return bad(res, "--output takes one INPUT");
    if (!o.stats.empty() && o.inputs.size() > 1) return bad(res, "--stats takes one INPUT");
    if (!o.octave_file.empty() && o.inputs.size() > 1) return bad(res, "--octave-file takes one INPUT");
    if (f.have_tol && o.profile.empty()) return bad(res, "--tol goes with --profile FILE");
    if (o.fmin > 0.0 && o.integrate == 0) return bad(res, "--fmin goes with --integrate I");
    if (o.have_start && o.have_end && !(o.start < o.end))
        return bad(res, "--start and --end: the start must come before the end");
    if (o.split_gaps && o.allow_gaps) return bad(res, "--at-gaps split and --allow-gaps: choose one");
    if (o.skip_text && o.stop_at_text) return bad(res, "--skip-text and --stop-at-text: choose one");
    if (o.split_gaps && o.rate > 0.0) return bad(res, "--at-gaps split: with --rate the times are not read");
    if (f.have_rms_tol && o.profile.empty()) return bad(res, "--rms-tol goes with --profile FILE");
    if (f.have_overlap && o.conv != convention::standard)
        return bad(res, "--overlap goes with --convention standard (the classic convention overlaps by half)");
    if (!o.cross.empty() && o.conv != convention::standard)
        return bad(res, "--cross goes with --convention standard");
    if (o.max_hold && !o.csv && !o.json)
        return bad(res, "--max-hold: the max hold is a column of --format csv and figures of --json; give one");
    if (!o.spectrogram.empty() && o.inputs.size() > 1) return bad(res, "--spectrogram takes one INPUT");
    if (!o.cross.empty() && o.table) return bad(res, "--cross and --table: the table analyses nothing");
    if (!o.octave_file.empty() && o.octave == 0) return bad(res, "--octave-file goes with --octave B");
    if (o.json && o.have_output && o.output == "-")
        return bad(res, "--json and --output - would both write to standard output");
    if (o.columns) {
        if (!parse_columns(f.columns, o.choice, o.tcol, o.acols))
            return bad(res, "--columns: '" + f.columns +
                                "' is not T,A or A (different column numbers from 1 or header names, at most 8 "
                                "amplitude columns)");
        if (o.tcol == 0 && !o.choice.time && o.rate <= 0.0)
            return bad(res, "--columns A (no time column) needs --rate HZ");
    }
    if (o.raw && o.rate <= 0.0) return bad(res, "--raw TYPE needs the sample rate: --rate HZ");
    if (o.raw && o.columns) return bad(res, "--raw: a raw record has channels, not columns: choose them with --pick");
    if (f.have_channels && !o.raw) return bad(res, "--channels goes with --raw TYPE");
    if (f.have_offset && !o.raw) return bad(res, "--offset goes with --raw TYPE");
    o.layout.rate = o.rate;
    if (!o.picks.empty() && o.columns) return bad(res, "--pick and --columns both choose what is read; give one");
    if (o.raw && o.picks.empty() && o.layout.channels > max_channels)
        return bad(res, "--channels " + std::to_string(o.layout.channels) +
                            ": at most 8 channels are read at once: choose them with --pick");
    for (const int q : o.picks)
        if (o.raw && q > o.layout.channels)
            return bad(res, "--pick: there is no channel " + std::to_string(q) + " in " +
                                std::to_string(o.layout.channels) + " --channels");
    if (o.acols.size() > 1 && !o.table) {
        if (o.have_output && (o.output == "-" || !has_col(o.output)))
            return bad(res, "--output: with several amplitude columns the name must hold {col}");
        if (!o.stats.empty() && !has_col(o.stats))
            return bad(res, "--stats: with several amplitude columns the name must hold {col}");
        if (!o.octave_file.empty() && !has_col(o.octave_file))
            return bad(res, "--octave-file: with several amplitude columns the name must hold {col}");
        if (!o.spectrogram.empty() && !has_col(o.spectrogram))
            return bad(res, "--spectrogram: with several amplitude columns the name must hold {col}");
    }
    // The segment size known before the record is read: no pass to count
    // it first.
    o.one_pass = !o.table && (f.have_n || (o.df_hz > 0.0 && o.rate > 0.0));
    for (const auto& in : o.inputs) {
        if (in != "-") continue;
        if (o.inputs.size() > 1) return bad(res, "standard input ('-') is the only INPUT of a run");
        if (o.table) continue;
        if (!o.have_output) return bad(res, "standard input ('-') needs --output FILE");
        if (!o.one_pass) return bad(res, "standard input ('-') is read once: give -n N (or --df HZ with --rate HZ)");
        if (octave_file_wanted(o) && o.octave_file.empty())
            return bad(res, "standard input ('-') needs --octave-file FILE for its octave bands in csv");
    }
    return res;
}

}  // namespace spectrel::cli
