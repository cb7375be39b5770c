// The command line's options, parsed without side effects.
#include "cli/options.h"

#include "cli/naming.h"

#include "engine/plan.h"
#include "engine/report/bands.h"
#include "engine/source/columns.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace spectrel::cli {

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
    "                        (default: the largest segment, 8 to 65536, whose\n"
    "                        average has at least --dof effective degrees of\n"
    "                        freedom; 8 when none has, with a note)\n"
    "      --dof D           the degrees of freedom the default segment must\n"
    "                        reach (default 120)\n"
    "      --confidence P    each line's confidence bounds at level P, from\n"
    "                        the chi-square distribution (default 0.90)\n"
    "      --convention C    classic (the default: df 1/((n-1) dt), as the\n"
    "                        dialogue) or standard (df fs/n, lines to Nyquist,\n"
    "                        each segment's own mean: the usual Welch estimate)\n"
    "      --format F        psd (the default: frequency and PSD) or csv (the\n"
    "                        settings, then frequency, psd, dof, lower, upper)\n"
    "      --unit NAME       the amplitude's unit for the summary, JSON and csv\n"
    "      --gain K          every amplitude times K (G to m/s^2: 9.80665): the\n"
    "                        PSD, its figures and the statistics file with it\n"
    "      --integrate I     1: the PSD of the record's time integral (velocity\n"
    "                        from acceleration), 2: of its second (displacement),\n"
    "                        each line divided by (2 pi f)^2 or (2 pi f)^4, DC 0;\n"
    "                        it is the PSD written, and every figure is of it;\n"
    "                        2 adds the peak-to-peak 6 x rms; --unit m/s^2\n"
    "                        becomes m/s or m\n"
    "      --profile FILE    judge each PSD against a test profile: a line per\n"
    "                        breakpoint, FREQUENCY LEVEL or FREQUENCY SLOPE dB/oct\n"
    "                        ('#' comments), joined on log-log axes; it passes\n"
    "                        when every line from its first to its last\n"
    "                        frequency is within --tol and their rms within\n"
    "                        --rms-tol of the profile's\n"
    "      --tol DB          the lines' tolerance: +/-DB (default 3), or\n"
    "      --tol +UP,-DOWN   UP dB above and DOWN dB below the profile\n"
    "      --rms-tol PCT     the rms's tolerance, in percent (default 10)\n"
    "      --band F1:F2      the rms over the lines from F1 to F2 Hz; may be\n"
    "                        given again for more bands\n"
    "      --octave B        1/B-octave bands (B: 1, 3, 6 or 12; IEC 61260-1,\n"
    "                        base 10) over the PSD's lines, each line split\n"
    "                        between the bands it overlaps; with --format csv\n"
    "                        also a file: INPUT with .octB.csv for its extension\n"
    "      --octave-file FILE  the octave bands' file ({col} as in -o)\n"
    "      --mean            remove each segment's mean (the default)\n"
    "      --no-mean         keep the mean\n"
    "  -w, --window W        hann (the default) or rect\n"
    "  -o, --output FILE     the PSD file, for one INPUT ('-': standard output);\n"
    "                        default: INPUT with its extension replaced by .psd\n"
    "                        (.psd.csv with --format csv);\n"
    "                        {col} in FILE stands for the column's name\n"
    "  -c, --columns T,A     read a table: T and A are the time and amplitude\n"
    "                        columns, by number from 1 or by the header's name\n"
    "                        (in double quotes when it holds a comma); fields\n"
    "                        separated by commas, semicolons, tabs or blanks;\n"
    "                        a header and lines starting with # are skipped\n"
    "                        (default: a table of two columns, time and\n"
    "                        amplitude; one column with --rate)\n"
    "  -c T,A1,A2,...        up to 8 amplitude columns in one read, a PSD for\n"
    "                        each: INPUT with .COLUMN.psd for its extension\n"
    "                        (COLUMN: the header's name for it, else its\n"
    "                        number); -o and --stats then need {col}\n"
    "  -c A --rate HZ        amplitudes only, sample k at time (k-1)/HZ; with a\n"
    "                        time column, its times are not read\n"
    "      --raw TYPE        the inputs are raw binary samples, interleaved:\n"
    "                        f32le, f64le, s16le, s24le, s32le (or ...be for\n"
    "                        big-endian); integers scaled to +-1 full scale;\n"
    "                        needs --rate HZ\n"
    "      --channels K      with --raw: K channels, interleaved (default 1)\n"
    "      --offset BYTES    with --raw: a header of BYTES bytes to skip\n"
    "      --pick K,...      the channels read of a sound file, raw record or\n"
    "                        universal file, by number from 1 (default: every\n"
    "                        channel, up to 8); a PSD for each, as columns\n"
    "      --stop-at-text    a line that is not data ends the record (else the\n"
    "                        run fails there)\n"
    "      --allow-gaps      analyse uneven time steps (gaps, repeated times),\n"
    "                        counting them (else the run fails at the first)\n"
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
    "others are still done), 2 for a usage error or a profile that cannot be\n"
    "read, 3 when every INPUT gave its PSD and one is out of the profile's\n"
    "tolerance.\n";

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
        std::string matches;
        int n = 0;
        for (const option* p = longopts; p->name; ++p) {
            if (stem == p->name && std::strchr(arg, '=')) return "option '--" + stem + "' takes no value";
            if (std::string(p->name).compare(0, stem.size(), stem) == 0) {
                matches += std::string(n++ ? ", --" : "--") + p->name;
            }
        }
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

bool octave_file_wanted(const options& o)
{
    return o.octave != 0 && (o.csv || !o.octave_file.empty());
}

parsed parse(int argc, char** argv)
{
    enum {
        opt_df = 1000,
        opt_mean,
        opt_no_mean,
        opt_rate,
        opt_json,
        opt_stats,
        opt_table,
        opt_dof,
        opt_confidence,
        opt_convention,
        opt_format,
        opt_unit,
        opt_stop_at_text,
        opt_allow_gaps,
        opt_profile,
        opt_tol,
        opt_rms_tol,
        opt_band,
        opt_octave,
        opt_octave_file,
        opt_gain,
        opt_integrate,
        opt_raw,
        opt_channels,
        opt_offset,
        opt_pick
    };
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
        {"dof", required_argument, nullptr, opt_dof},
        {"confidence", required_argument, nullptr, opt_confidence},
        {"convention", required_argument, nullptr, opt_convention},
        {"format", required_argument, nullptr, opt_format},
        {"unit", required_argument, nullptr, opt_unit},
        {"stop-at-text", no_argument, nullptr, opt_stop_at_text},
        {"allow-gaps", no_argument, nullptr, opt_allow_gaps},
        {"profile", required_argument, nullptr, opt_profile},
        {"tol", required_argument, nullptr, opt_tol},
        {"rms-tol", required_argument, nullptr, opt_rms_tol},
        {"band", required_argument, nullptr, opt_band},
        {"octave", required_argument, nullptr, opt_octave},
        {"octave-file", required_argument, nullptr, opt_octave_file},
        {"gain", required_argument, nullptr, opt_gain},
        {"integrate", required_argument, nullptr, opt_integrate},
        {"raw", required_argument, nullptr, opt_raw},
        {"channels", required_argument, nullptr, opt_channels},
        {"offset", required_argument, nullptr, opt_offset},
        {"pick", required_argument, nullptr, opt_pick},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    parsed res;
    options& o = res.o;
    bool have_n = false;
    bool have_tol = false;
    bool have_rms_tol = false;
    std::string columns;
    bool have_channels = false;
    bool have_offset = false;
    opterr = 0;
    optind = 0;   // from the start, whatever was parsed before
    int c;
    while ((c = getopt_long(argc, argv, ":n:w:o:c:qhV", longopts, nullptr)) != -1) {
        switch (c) {
        case 'n': {
            long long v = 0;
            if (!parse_int(optarg, v) || stages_of(v) == 0)
                return bad(res, std::string("-n: '") + optarg + "' is not a power of two from 2 to 65536");
            o.n = static_cast<std::int32_t>(v);
            have_n = true;
            break;
        }
        case opt_df:
            if (!parse_positive(optarg, o.df_hz))
                return bad(res, std::string("--df: '") + optarg + "' is not a positive number of hertz");
            break;
        case opt_mean: o.mean = true; break;
        case opt_no_mean: o.mean = false; break;
        case 'w':
            if (std::strcmp(optarg, "hann") == 0)
                o.hann = true;
            else if (std::strcmp(optarg, "rect") == 0)
                o.hann = false;
            else
                return bad(res, std::string("--window: '") + optarg + "' is neither hann nor rect");
            break;
        case 'o':
            o.have_output = true;
            o.output = optarg;
            if (o.output.empty()) return bad(res, "--output: the name is empty");
            break;
        case 'c':
            o.columns = true;
            columns = optarg;
            break;
        case opt_rate:
            if (!parse_positive(optarg, o.rate))
                return bad(res, std::string("--rate: '") + optarg + "' is not a positive number of hertz");
            // Times (k - 1)/rate and the frequencies from them must be
            // finite numbers, however long the record.
            if (o.rate < 1e-280 || o.rate > 1e280)
                return bad(res, std::string("--rate: '") + optarg +
                                    "' is out of range: a sample rate from 1e-280 to 1e280 Hz");
            break;
        case opt_json: o.json = true; break;
        case opt_stats:
            o.stats = optarg;
            if (o.stats.empty()) return bad(res, "--stats: the name is empty");
            break;
        case 'q': o.quiet = true; break;
        case opt_table: o.table = true; break;
        case opt_dof:
            if (!parse_positive(optarg, o.dof))
                return bad(res, std::string("--dof: '") + optarg + "' is not a positive number");
            break;
        case opt_confidence:
            if (!parse_positive(optarg, o.confidence) || o.confidence >= 1.0)
                return bad(res, std::string("--confidence: '") + optarg + "' is not a level between 0 and 1");
            break;
        case opt_convention:
            if (std::strcmp(optarg, "classic") == 0)
                o.conv = convention::classic;
            else if (std::strcmp(optarg, "standard") == 0)
                o.conv = convention::standard;
            else
                return bad(res, std::string("--convention: '") + optarg + "' is neither classic nor standard");
            break;
        case opt_format:
            if (std::strcmp(optarg, "psd") == 0)
                o.csv = false;
            else if (std::strcmp(optarg, "csv") == 0)
                o.csv = true;
            else
                return bad(res, std::string("--format: '") + optarg + "' is neither psd nor csv");
            break;
        case opt_stop_at_text: o.stop_at_text = true; break;
        case opt_allow_gaps: o.allow_gaps = true; break;
        case opt_unit:
            o.unit = optarg;
            if (o.unit.empty()) return bad(res, "--unit: the name is empty");
            break;
        case opt_profile:
            o.profile = optarg;
            if (o.profile.empty()) return bad(res, "--profile: the name is empty");
            break;
        case opt_tol:
            if (!parse_tolerance(optarg, o.tol_up, o.tol_down))
                return bad(res, std::string("--tol: '") + optarg +
                                    "' is not DB or +UP,-DOWN (positive numbers of decibels)");
            have_tol = true;
            break;
        case opt_rms_tol:
            if (!parse_positive(optarg, o.rms_tol))
                return bad(res, std::string("--rms-tol: '") + optarg + "' is not a positive percentage");
            have_rms_tol = true;
            break;
        case opt_band: {
            band b;
            if (!parse_band(optarg, b))
                return bad(res, std::string("--band: '") + optarg + "' is not F1:F2 (hertz, F1 below F2)");
            o.bands.push_back(b);
            break;
        }
        case opt_octave: {
            long long v = 0;
            if (!parse_int(optarg, v) || !octave_fraction(static_cast<int>(v)) || v > 12)
                return bad(res, std::string("--octave: '") + optarg + "' is not 1, 3, 6 or 12");
            o.octave = static_cast<int>(v);
            break;
        }
        case opt_octave_file:
            o.octave_file = optarg;
            if (o.octave_file.empty()) return bad(res, "--octave-file: the name is empty");
            if (o.octave_file == "-")
                return bad(res, "--octave-file: '-' would be standard output; the bands go to a file");
            break;
        case opt_gain:
            if (!parse_positive(optarg, o.gain))
                return bad(res, std::string("--gain: '") + optarg + "' is not a positive number");
            break;
        case opt_integrate:
            if (std::strcmp(optarg, "1") == 0)
                o.integrate = 1;
            else if (std::strcmp(optarg, "2") == 0)
                o.integrate = 2;
            else
                return bad(res, std::string("--integrate: '") + optarg + "' is neither 1 nor 2");
            break;
        case 'h':
            res.action = parsed::what::help;
            return res;
        case 'V':
            res.action = parsed::what::version;
            return res;
        case opt_raw:
            if (!raw_type_named(optarg, o.layout.type))
                return bad(res, std::string("--raw: '") + optarg +
                                    "' is not a sample type: f32le, f64le, s16le, s24le, s32le, f32be, f64be, s16be, "
                                    "s24be or s32be");
            o.raw = true;
            break;
        case opt_channels: {
            long long v = 0;
            if (!parse_int(optarg, v) || v < 1 || v > max_file_channels)
                return bad(res, std::string("--channels: '") + optarg + "' is not a channel count from 1 to " +
                                    std::to_string(max_file_channels));
            o.layout.channels = static_cast<int>(v);
            have_channels = true;
            break;
        }
        case opt_offset: {
            long long v = 0;
            if (!parse_int(optarg, v) || v < 0)
                return bad(res, std::string("--offset: '") + optarg + "' is not a count of bytes (0 or more)");
            o.layout.offset = v;
            have_offset = true;
            break;
        }
        case opt_pick: {
            o.picks.clear();
            const std::string list = optarg;
            std::size_t at = 0;
            for (;;) {
                const std::size_t comma = list.find(',', at);
                const std::string part = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                long long v = 0;
                if (!parse_int(part.c_str(), v) || v < 1 || v > max_file_channels ||
                    o.picks.size() >= static_cast<std::size_t>(max_channels))
                    return bad(res, std::string("--pick: '") + optarg +
                                        "' is not a list of up to 8 different channel numbers from 1");
                for (const int q : o.picks)
                    if (q == v)
                        return bad(res, std::string("--pick: '") + optarg +
                                            "' is not a list of up to 8 different channel numbers from 1");
                o.picks.push_back(static_cast<int>(v));
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
            break;
        }
        case ':':
            return bad(res, "option '" + as_written(argv[optind - 1], optopt) + "' needs a value");
        default:
            return bad(res, misuse(argv[optind - 1], optopt, longopts));
        }
    }
    for (int a = optind; a < argc; ++a) o.inputs.emplace_back(argv[a]);

    if (o.inputs.empty()) return bad(res, "no INPUT given");
    if (have_n && o.df_hz > 0.0) return bad(res, "-n and --df both choose the segment; give one");
    if (o.have_output && o.inputs.size() > 1) return bad(res, "--output takes one INPUT");
    if (!o.stats.empty() && o.inputs.size() > 1) return bad(res, "--stats takes one INPUT");
    if (!o.octave_file.empty() && o.inputs.size() > 1) return bad(res, "--octave-file takes one INPUT");
    if (have_tol && o.profile.empty()) return bad(res, "--tol goes with --profile FILE");
    if (have_rms_tol && o.profile.empty()) return bad(res, "--rms-tol goes with --profile FILE");
    if (!o.octave_file.empty() && o.octave == 0) return bad(res, "--octave-file goes with --octave B");
    if (o.json && o.have_output && o.output == "-")
        return bad(res, "--json and --output - would both write to standard output");
    if (o.columns) {
        if (!parse_columns(columns, o.choice, o.tcol, o.acols))
            return bad(res, "--columns: '" + columns +
                                "' is not T,A or A (different column numbers from 1 or header names, at most 8 "
                                "amplitude columns)");
        if (o.tcol == 0 && !o.choice.time && o.rate <= 0.0)
            return bad(res, "--columns A (no time column) needs --rate HZ");
    }
    if (o.raw && o.rate <= 0.0) return bad(res, "--raw TYPE needs the sample rate: --rate HZ");
    if (o.raw && o.columns) return bad(res, "--raw: a raw record has channels, not columns: choose them with --pick");
    if (have_channels && !o.raw) return bad(res, "--channels goes with --raw TYPE");
    if (have_offset && !o.raw) return bad(res, "--offset goes with --raw TYPE");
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
    }
    // The segment size known before the record is read: no pass to count
    // it first.
    o.one_pass = !o.table && (have_n || (o.df_hz > 0.0 && o.rate > 0.0));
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
