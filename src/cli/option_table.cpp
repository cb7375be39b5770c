// The table of options: each option's names, its value's name and parser,
// and its lines of --help.
#include "cli/option_table.h"

#include "engine/plan.h"
#include "engine/report/bands.h"
#include "engine/report/srs_report.h"
#include "engine/source/columns.h"
#include "engine/source/frames.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace spectrel::cli::detail {

namespace {

// Reads s as a whole decimal integer into v and returns false for empty text, trailing characters
// or a value past the range of long long. It rests on strtoll, so leading blanks and a sign are
// taken. It checks no other range, so each option tests its own limits afterwards, and does so
// before it narrows v to a smaller type.
bool parse_int(const char* s, long long& v)
{
    if (!*s) return false;
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it on success, so an earlier
    // call's ERANGE would make a good number look out of range without this line.
    errno = 0;
    v = std::strtoll(s, &end, 10);
    // For "12x" end stops at the 'x', and for "abc" it stays at the start of s; both leave a byte
    // other than the terminator and are refused.
    return *end == '\0' && errno == 0;
}

// A number as the options take it: a sign, digits with a decimal point,
// an exponent; strtod alone would also take hex ("0x10"), "inf", "nan" and
// leading blanks.
bool decimal_number(const char* s)
{
    if (*s == '+' || *s == '-') ++s;
    // Digits on both sides of the point are counted together, so "5." and ".5" both pass while "."
    // and a bare sign do not.
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s) ++digits;
    if (*s == '.')
        for (++s; *s >= '0' && *s <= '9'; ++s) ++digits;
    if (digits == 0) return false;
    if (*s == 'e' || *s == 'E') {
        ++s;
        if (*s == '+' || *s == '-') ++s;
        // An exponent needs a digit of its own: "1e" and "1e+" end here, whereas strtod would read
        // the 1 and leave the rest.
        if (!(*s >= '0' && *s <= '9')) return false;
        while (*s >= '0' && *s <= '9') ++s;
    }
    // Whatever is left after the number refuses the text, as in "10Hz", "0x10" (which stops at the
    // 'x') or "1,5".
    return *s == '\0';
}

// Takes zero and negative numbers too, for options where they have a meaning, such as a start
// time. decimal_number settles the form first, then strtod gives the value.
bool parse_finite(const char* s, double& v)
{
    if (!decimal_number(s)) return false;
    char* end = nullptr;
    v = std::strtod(s, &end);
    // A number in good form can still overflow: "1e999" comes back as infinity and is refused
    // here. The test on end refuses a number that strtod took only in part, since strtod follows
    // the C locale's decimal point and decimal_number takes '.' alone.
    return *end == '\0' && std::isfinite(v);
}

// A byte as a message shows it: \xHH.
std::string escaped_byte(char ch)
{
    char b[8];
    // The cast keeps a byte from 0x80 up at two digits; where char is signed it would otherwise be
    // widened to a negative int and print as eight. The result is four characters and a
    // terminator, for instance \x1B for an escape byte.
    std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned char>(ch));
    return b;
}

// As parse_finite, with zero and negative numbers refused as well. v is written before the last
// test, so a caller that passes a field of its options directly finds the refused number in it
// after a false return.
bool parse_positive(const char* s, double& v)
{
    if (!decimal_number(s)) return false;
    char* end = nullptr;
    v = std::strtod(s, &end);
    return *end == '\0' && std::isfinite(v) && v > 0.0;
}

// --tol: "DB", or "+UP,-DOWN" with both signs written.
bool parse_tolerance(const char* s, double& up, double& down)
{
    const char* comma = std::strchr(s, ',');
    if (!comma) {
        // "+3" alone would say nothing of the other side.
        double v = 0.0;
        // A lone number is the tolerance on both sides: "3" gives up = 3 and down = 3. "-3" is
        // refused by parse_positive.
        if (*s == '+' || !parse_positive(s, v)) return false;
        up = down = v;
        return true;
    }
    const std::string a(s, comma);
    const std::string b(comma + 1);
    double u = 0.0;
    double d = 0.0;
    // The length tests come first so that the reads of a[1] and b[1] below find a character after
    // the sign. The order is fixed: "+6,-3" passes and "-3,+6" does not.
    if (a.size() < 2 || a[0] != '+' || b.size() < 2 || b[0] != '-') return false;
    // The number after each sign must not carry one of its own.
    if (a[1] == '+' || a[1] == '-' || b[1] == '+' || b[1] == '-') return false;
    // The parse starts after the sign, so down is a positive size and not a negative number:
    // "+6,-3" gives up = 6 and down = 3. A second comma stays in b, where decimal_number refuses
    // it.
    if (!parse_positive(a.c_str() + 1, u) || !parse_positive(b.c_str() + 1, d)) return false;
    // up and down are stored together, after both halves have passed, so a refused text leaves the
    // caller's tolerance as it was.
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
    // The low edge is parsed here and not by parse_positive because it may be 0: "0:100" is a
    // band. An empty low edge, as in ":100", has no digits and is refused on this line.
    if (!decimal_number(lo.c_str())) return false;
    char* end = nullptr;
    l = std::strtod(lo.c_str(), &end);
    if (*end != '\0' || !std::isfinite(l) || l < 0.0) return false;
    // Adding +0 turns -0 into +0 and leaves other values alone, so "-0:100", which passes the test
    // for l < 0, cannot later print a low edge of "-0".
    l = l + 0.0;   // -0 is 0
    // The high edge must be above 0 and strictly above the low one, so "5:5" and "9:5" are
    // refused. A second colon stays in hi and fails there as part of the number.
    if (!parse_positive(hi.c_str(), h) || !(l < h)) return false;
    b.low = l;
    b.high = h;
    return true;
}

}  // namespace

// --columns: "A", or "T,A1[,A2...]" with at most max_channels amplitude
// columns; each a number from 1 or a header's name, all different. False
// when it is not.
bool parse_columns(const std::string& text, column_choice& c, int& tcol, std::vector<int>& acols)
{
    // nums and names run in parallel, one entry for each column: a column given by number is (3,
    // "") and one given by name is (0, "accel"). Since a valid number is at least 1 and a valid
    // name is not empty, 0 and "" mark which form was used.
    std::vector<int> nums;
    std::vector<std::string> names;
    std::size_t at = 0;
    for (;;) {
        // A name in double quotes may hold commas.
        std::size_t comma = text.find(',', at);
        std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // The comma found above may lie inside the quotes, so it is worked out again from the
        // closing quote. In the text 1,"a,b" the second part starts at 2 and the first comma after
        // it is at 4, but the quote closes at 6, the last byte, so comma becomes npos and the list
        // ends.
        if (at < text.size() && text[at] == '"') {
            const std::size_t close = text.find('"', at + 1);
            if (close == std::string::npos) return false;
            part = text.substr(at + 1, close - at - 1);
            comma = close + 1 < text.size() ? close + 1 : std::string::npos;
            // The closing quote must be followed by a comma or the end of the text, so "a"b is
            // refused. A quote inside a name cannot be written, as the next one found closes it.
            if (comma != std::string::npos && text[comma] != ',') return false;
            if (part.empty()) return false;
            // Quoted text is taken as a name even when it is all digits, which is how a column
            // whose header reads 2 can be told from column number 2.
            nums.push_back(0);
            // nums already holds the new entry and names does not yet, so the loop stops one short
            // of nums.size() to stay inside names.
            for (std::size_t q = 0; q + 1 < nums.size(); ++q)
                if (names[q] == part) return false;
            names.push_back(part);
            if (comma == std::string::npos) break;
            at = comma + 1;
            continue;
        }
        // An empty part comes from an empty text, from two commas in a row or from a trailing
        // comma, which sets at to text.size(). The count is taken before the push, so max_channels
        // + 1 entries fit: a time column and max_channels amplitudes.
        if (part.empty() || nums.size() > static_cast<std::size_t>(max_channels)) return false;
        long long v = 0;
        const bool number = parse_int(part.c_str(), v);
        // The upper limit also makes the later cast to int exact. Zero and negative numbers are
        // refused here, which keeps 0 free to mean a column given by name.
        if (number && (v < 1 || v > 1000000)) return false;
        // A number is compared with numbers and a name with names. Entries of the other form hold
        // 0 or an empty string, which a valid part cannot equal, so "1,accel,2" passes and
        // "1,accel,1" does not.
        for (std::size_t q = 0; q < nums.size(); ++q)
            if (number ? nums[q] == v : names[q] == part) return false;
        nums.push_back(number ? static_cast<int>(v) : 0);
        names.push_back(number ? std::string() : part);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    // The quoted branch pushes without looking at the count, so the limit is tested again for the
    // whole list, before the entries are written into c by index.
    if (nums.size() > static_cast<std::size_t>(max_channels) + 1) return false;
    // Nothing is written to c, tcol or acols before this point, so a false return leaves the
    // caller's values untouched. The reset clears what an earlier choice may have left beyond the
    // new count.
    c = column_choice{};
    // One column alone is an amplitude; with two or more the first is the time. "2" gives tcol = 0
    // and acols = {2}, and "1,2,3" gives tcol = 1 and acols = {2, 3}.
    c.time = nums.size() > 1;
    c.count = static_cast<int>(nums.size());
    for (std::size_t q = 0; q < nums.size(); ++q) {
        c.number[q] = nums[q];
        c.name[q] = names[q];
    }
    // 0 here means either that there is no time column or that it was given by name; c.time and
    // c.name[0] tell the two apart. A 0 in acols likewise stands for a column still to be found by
    // its name.
    tcol = c.time ? nums[0] : 0;
    acols.assign(nums.begin() + (c.time ? 1 : 0), nums.end());
    return true;
}

// A parser returns an empty string when it takes the value and otherwise the message to show. It
// has no state of its own: values go to o, and notes that an option was given go to f. Many
// parsers write to o before they have finished checking, so after a message o must not be used for
// a run. Rows with a null name carry help text alone and have no parser. A const array has
// internal linkage by default; extern lets other files link to it.
extern const option_spec option_table[] = {
    {"segment", 'n', "N", nullptr,
     "samples per segment: a power of two from 2 to 65536,\n"
     "at most the record's samples; the record is then\n"
     "read once (so is it with --df and --rate)\n",
     [](options& o, given& f, const char* v) -> std::string {
         long long n = 0;
         // stages_of returns 0 for a length that is refused, so the cast to 32 bits below is
         // reached only by a length in the range the message gives.
         if (!parse_int(v, n) || stages_of(n) == 0)
             return std::string("-n: '") + v + "' is not a power of two from 2 to 65536";
         o.n = static_cast<std::int32_t>(n);
         // The value in o cannot show by itself whether the user chose it or it is a default, so
         // the choice is noted separately in f.
         f.n = true;
         return {};
     }},
    {"df", 0, "HZ", nullptr,
     "instead of -n: the segment whose frequency step\n"
     "1/((n-1) dt) is nearest HZ\n"
     "(default: the largest segment, 8 to 65536, whose\n"
     "average has at least --dof effective degrees of\n"
     "freedom; 8 when none has, with a note)\n",
     [](options& o, given&, const char* v) -> std::string {
         return parse_positive(v, o.df_hz) ? std::string() : std::string("--df: '") + v + "' is not a positive number of hertz";
     }},
    {"dof", 0, "D", nullptr,
     "the degrees of freedom the default segment must\n"
     "reach (default 120)\n",
     [](options& o, given&, const char* v) -> std::string {
         return parse_positive(v, o.dof) ? std::string() : std::string("--dof: '") + v + "' is not a positive number";
     }},
    {"confidence", 0, "P", nullptr,
     "each line's confidence bounds at level P, from\n"
     "the chi-square distribution (default 0.90)\n",
     [](options& o, given&, const char* v) -> std::string {
         // The level is a fraction and not a percentage: 0.9 passes and 90 is refused. 1 is
         // excluded because a chi-square interval that holds all the probability runs from 0 to
         // infinity.
         if (!parse_positive(v, o.confidence) || o.confidence >= 1.0)
             return std::string("--confidence: '") + v + "' is not a level between 0 and 1";
         return {};
     }},
    {"convention", 0, "C", nullptr,
     "classic (the default: df 1/((n-1) dt), as the\n"
     "dialogue) or standard (df fs/n, lines to Nyquist,\n"
     "each segment's own mean: the usual Welch estimate)\n",
     [](options& o, given&, const char* v) -> std::string {
         // The match is exact and minds case, so "Classic" is refused, and o.conv then keeps the
         // value it had.
         if (std::strcmp(v, "classic") == 0) o.conv = convention::classic;
         else if (std::strcmp(v, "standard") == 0) o.conv = convention::standard;
         else return std::string("--convention: '") + v + "' is neither classic nor standard";
         return {};
     }},
    {"format", 0, "F", nullptr,
     "psd (the default: frequency and PSD) or csv (the\n"
     "settings, then frequency, psd, dof, lower, upper)\n",
     [](options& o, given&, const char* v) -> std::string {
         if (std::strcmp(v, "psd") == 0) o.csv = false;
         else if (std::strcmp(v, "csv") == 0) o.csv = true;
         else return std::string("--format: '") + v + "' is neither psd nor csv";
         return {};
     }},
    {"unit", 0, "NAME", nullptr,
     "the amplitude's unit for the summary, JSON and csv\n",
     [](options& o, given&, const char* v) -> std::string {
         o.unit = v;
         if (o.unit.empty()) return "--unit: the name is empty";
         // The cast matters where char is signed: the bytes of a UTF-8 character such as the micro
         // sign would be negative and count as below 0x20. With it they pass, and a tab is refused
         // with \x09 in the message.
         for (const char ch : o.unit)
             if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
                 return "--unit: the name holds a control character (" + escaped_byte(ch) +
                        "); a unit is one line of printable text";
         return {};
     }},
    {"gain", 0, "K", nullptr,
     "every amplitude times K (G to m/s^2: 9.80665): the\n"
     "PSD, its figures and the statistics file with it\n",
     [](options& o, given&, const char* v) -> std::string {
         // Kept apart from the value so that --gain 1 can still be told from no --gain.
         o.have_gain = true;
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
     [](options& o, given&, const char* v) -> std::string {
         // The text itself is compared, so other spellings of the same number, such as "01" or
         // "+1", are refused.
         if (std::strcmp(v, "1") == 0) o.integrate = 1;
         else if (std::strcmp(v, "2") == 0) o.integrate = 2;
         else return std::string("--integrate: '") + v + "' is neither 1 nor 2";
         return {};
     }},
    {"fmin", 0, "HZ", nullptr,
     "the low edge of an integral's figures (default:\n"
     "line 4, line 3 with rect, clear of the DC leakage)\n",
     [](options& o, given&, const char* v) -> std::string {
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
     [](options& o, given&, const char* v) -> std::string {
         // The parser keeps the name and does not open the file, so a missing or malformed profile
         // is not noticed at this point.
         o.profile = v;
         return o.profile.empty() ? "--profile: the name is empty" : std::string();
     }},
    {"tol", 0, "DB", nullptr,
     "the lines' tolerance: +/-DB (default 3), or\n",
     [](options& o, given& f, const char* v) -> std::string {
         // Both sides are written or neither is. tol_down is a positive number of decibels, to be
         // taken below the profile.
         if (!parse_tolerance(v, o.tol_up, o.tol_down))
             return std::string("--tol: '") + v + "' is not DB or +UP,-DOWN (positive numbers of decibels)";
         f.tol = true;
         return {};
     },
     true},
    {nullptr, 0, nullptr, "--tol +UP,-DOWN",
     "UP dB above and DOWN dB below the profile\n", nullptr},
    {"rms-tol", 0, "PCT", nullptr,
     "the rms's tolerance, in percent (default 10)\n",
     [](options& o, given& f, const char* v) -> std::string {
         // The number stays a percentage: --rms-tol 10 stores 10, not 0.1.
         if (!parse_positive(v, o.rms_tol)) return std::string("--rms-tol: '") + v + "' is not a positive percentage";
         f.rms_tol = true;
         return {};
     }},
    {"edge-lines", 0, "HOW", nullptr,
     "the lines whose window main lobe (+/-2 lines Hann,\n"
     "+/-1 rect) reaches past the profile's ends or a\n"
     "step in it: list (the default: listed with their\n"
     "deviations, not judged) or judge (as any other)\n",
     [](options& o, given& f, const char* v) -> std::string {
         if (std::strcmp(v, "list") == 0) o.judge_edges = false;
         else if (std::strcmp(v, "judge") == 0) o.judge_edges = true;
         else return std::string("--edge-lines: '") + v + "' is neither list nor judge";
         f.edge_lines = true;
         return {};
     }},
    {"band", 0, "F1:F2", nullptr,
     "the rms over the lines from F1 to F2 Hz; may be\n"
     "given again for more bands\n",
     [](options& o, given&, const char* v) -> std::string {
         band b;
         if (!parse_band(v, b)) return std::string("--band: '") + v + "' is not F1:F2 (hertz, F1 below F2)";
         // Bands add up in the order given, and repeats are kept. The order matters, since the
         // figures of an integral use the first band when there is no profile.
         o.bands.push_back(b);
         return {};
     }},
    {"octave", 0, "B", nullptr,
     "1/B-octave bands (B: 1, 3, 6 or 12; IEC 61260-1,\n"
     "base 10) over the PSD's lines, each line split\n"
     "between the bands it overlaps; with --format csv\n"
     "also a file: INPUT with .octB.csv for its extension\n",
     [](options& o, given&, const char* v) -> std::string {
         long long b = 0;
         // The range is tested before the cast to int: 4294967299, which is 2^32 + 3, would
         // usually be cut to 3 and pass for a valid fraction. octave_fraction then picks out the
         // accepted values between 1 and 12.
         if (!parse_int(v, b) || b < 1 || b > 12 || !octave_fraction(static_cast<int>(b)))
             return std::string("--octave: '") + v + "' is not 1, 3, 6 or 12";
         o.octave = static_cast<int>(b);
         return {};
     }},
    {"octave-file", 0, "FILE", nullptr,
     "the octave bands' file ({col} as in -o)\n",
     [](options& o, given&, const char* v) -> std::string {
         o.octave_file = v;
         if (o.octave_file.empty()) return "--octave-file: the name is empty";
         // Only the exact name "-" is refused, so a file that really has that name can still be
         // given as "./-".
         if (o.octave_file == "-") return "--octave-file: '-' would be standard output; the bands go to a file";
         return {};
     }},
    {"overlap", 0, "PCT", nullptr,
     "with --convention standard: the percent of its\n"
     "samples each segment shares with the next, 0 to 95\n"
     "(default 50; the classic convention shares half)\n",
     [](options& o, given& f, const char* v) -> std::string {
         double pct = 0.0;
         // 0 is a valid overlap, hence parse_finite and not parse_positive. The value passes
         // through pct, so a refused one does not reach o.overlap.
         if (!parse_finite(v, pct) || !(pct >= 0.0 && pct <= 95.0))
             return std::string("--overlap: '") + v + "' is not a percent from 0 to 95";
         o.overlap = pct;
         f.overlap = true;
         return {};
     }},
    {"max-hold", 0, nullptr, nullptr,
     "each line's largest single-segment PSD as well:\n"
     "a max_hold column in csv, its peak in JSON\n",
     [](options& o, given&, const char*) -> std::string {
         o.max_hold = true;
         return {};
     }},
    {"spectrogram", 0, "FILE", nullptr,
     "each segment's PSD with its start time, to FILE:\n"
     "a .csv long table (segment,time,frequency,psd) or\n"
     "a .npy array (times down, frequencies across)\n",
     [](options& o, given&, const char* v) -> std::string {
         o.spectrogram = v;
         const auto ends = [&](const char* x) {
             const std::size_t n = std::strlen(x);
             // The size test must come first: for a name shorter than the ending the subtraction
             // would wrap, and compare would throw. For "run.npy" it compares 4 characters from
             // position 3. Being strict, it also refuses a name that is nothing but ".csv". Case
             // counts, so ".CSV" is refused.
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
     [](options& o, given&, const char* v) -> std::string {
         const std::string t = v;
         const std::size_t comma = t.find(',');
         // Exactly one comma with text on both sides is accepted. Quotes have no special meaning
         // here, unlike in parse_columns, so a column whose name holds a comma has to be given by
         // its number.
         if (comma == std::string::npos || comma == 0 || comma + 1 == t.size() ||
             t.find(',', comma + 1) != std::string::npos)
             return std::string("--cross: '") + v + "' is not two columns A,B";
         // Both columns are kept as text, whether numbers or names, and still have to be matched
         // to columns of the record. Repeated options add further pairs.
         o.cross.emplace_back(t.substr(0, comma), t.substr(comma + 1));
         return {};
     }},
    {"peaks", 0, "N", nullptr,
     "list up to N peaks, the most prominent first: lines\n"
     "standing 6 dB or more (more with few degrees of\n"
     "freedom) over the lines around them, within the\n"
     "profile's band (else every line above DC)\n",
     [](options& o, given&, const char* v) -> std::string {
         long long n = 0;
         // The bounds are tested on the long long, so the cast to 32 bits below cannot change the
         // number.
         if (!parse_int(v, n) || n < 1 || n > 1000)
             return std::string("--peaks: '") + v + "' is not a whole number from 1 to 1000";
         o.peaks = static_cast<std::int32_t>(n);
         return {};
     }},
    {"srs", 0, nullptr, nullptr,
     "each channel's shock response spectrum too (the\n"
     "PSD as well, from the same read): the peak\n"
     "responses of oscillators at 1/12 octave, the\n"
     "record as their base's acceleration, each stretch\n"
     "from rest; a csv file per channel, INPUT with\n"
     ".srs.csv (.COLUMN.srs.csv) for its extension\n",
     [](options& o, given&, const char*) -> std::string {
         o.srs = true;
         return {};
     }},
    {"srs-octave", 0, "N", nullptr,
     "natural frequencies at 1/N octave (default 12)\n",
     [](options& o, given& f, const char* v) -> std::string {
         long long n = 0;
         if (!parse_int(v, n) || n < 1 || n > 96)
             return std::string("--srs-octave: '") + v + "' is not a whole number from 1 to 96";
         o.srs_rq.octave = static_cast<int>(n);
         f.srs_octave = true;
         return {};
     }},
    {"srs-band", 0, "LO:HI", nullptr,
     "the natural frequencies from LO to HI Hz (default:\n"
     "ten octaves up to fs/10)\n",
     [](options& o, given& f, const char* v) -> std::string {
         band b;
         // parse_band allows a low edge of 0, which suits an rms over lines, but steps of a
         // fraction of an octave multiply the frequency and could not leave 0.
         if (!parse_band(v, b) || !(b.low > 0.0))
             return std::string("--srs-band: '") + v + "' is not LO:HI (hertz above 0, LO below HI)";
         o.srs_rq.lo = b.low;
         o.srs_rq.hi = b.high;
         f.srs_band = true;
         return {};
     }},
    {"srs-frequencies", 0, "FILE", nullptr,
     "instead: the natural frequencies in FILE, one a\n"
     "line in Hz ('#' comments)\n",
     [](options& o, given&, const char* v) -> std::string {
         o.srs_frequencies = v;
         return o.srs_frequencies.empty() ? "--srs-frequencies: the name is empty" : std::string();
     }},
    {"q", 0, "Q", nullptr,
     "the oscillators' quality factor, above 0.5\n"
     "(default 10: 5 % of critical damping)\n",
     [](options& o, given& f, const char* v) -> std::string {
         double q = 0.0;
         // The damping ratio is 1/(2Q): Q = 10 gives 0.05, the 5 % of the help text, and Q = 0.5
         // gives 1, critical damping, where the oscillator no longer rings. The limit itself is
         // therefore excluded.
         if (!parse_finite(v, q) || !(q > 0.5) || q > 1e6)
             return std::string("--q: '") + v + "' is not a quality factor above 0.5 (and at most 1e6)";
         o.srs_rq.q = q;
         f.q = true;
         return {};
     }},
    {"srs-type", 0, "T", nullptr,
     "the response: absolute-acceleration (the default),\n"
     "pseudo-velocity, relative-displacement,\n"
     "relative-velocity or pseudo-acceleration\n",
     [](options& o, given& f, const char* v) -> std::string {
         // The names in the message and in the help are written out by hand, so a type added to
         // srs_type_named has to be added in both places.
         if (!srs_type_named(v, o.srs_rq.type))
             return std::string("--srs-type: '") + v +
                    "' is not absolute-acceleration, pseudo-velocity, relative-displacement, "
                    "relative-velocity or pseudo-acceleration";
         f.srs_type = true;
         return {};
     }},
    {"srs-start", 0, "S", nullptr,
     "rest (the default: the record as it is), shift\n"
     "(less its first value) or mean (less the mean of\n"
     "its first --pretrigger T seconds)\n",
     [](options& o, given& f, const char* v) -> std::string {
         if (std::strcmp(v, "rest") == 0) o.srs_rq.start = srs_start::rest;
         else if (std::strcmp(v, "shift") == 0) o.srs_rq.start = srs_start::shift;
         else if (std::strcmp(v, "mean") == 0) o.srs_rq.start = srs_start::mean;
         else return std::string("--srs-start: '") + v + "' is neither rest, shift nor mean";
         f.srs_start = true;
         return {};
     }},
    {"pretrigger", 0, "T", nullptr,
     "with --srs-start mean: the seconds before the shock\n",
     [](options& o, given& f, const char* v) -> std::string {
         if (!parse_positive(v, o.srs_rq.pretrigger) || o.srs_rq.pretrigger > 1e9)
             return std::string("--pretrigger: '") + v + "' is not a positive number of seconds";
         f.pretrigger = true;
         return {};
     }},
    {"srs-event", 0, nullptr, nullptr,
     "the shock alone: the span where a channel rises\n"
     "above --srs-event-threshold times the rms of the\n"
     "record's first --srs-event-noise seconds, with\n"
     "--srs-event-keep before and after it\n",
     [](options& o, given&, const char*) -> std::string {
         o.srs_rq.event.on = true;
         return {};
     }},
    {"srs-event-threshold", 0, "X", nullptr,
     "the multiple of the noise's rms (default 10)\n",
     [](options& o, given& f, const char* v) -> std::string {
         if (!parse_positive(v, o.srs_rq.event.threshold) || o.srs_rq.event.threshold > 1e12)
             return std::string("--srs-event-threshold: '") + v + "' is not a positive multiple of the noise's rms";
         // The threshold, noise and keep options share this one flag, while --srs-event sets
         // event.on instead. The two together show whether details of the event were given without
         // asking for the event itself.
         f.srs_event = true;
         return {};
     }},
    {"srs-event-noise", 0, "T", nullptr,
     "the seconds of noise at the record's start\n"
     "(default 0.1)\n",
     [](options& o, given& f, const char* v) -> std::string {
         if (!parse_positive(v, o.srs_rq.event.noise) || o.srs_rq.event.noise > 1e9)
             return std::string("--srs-event-noise: '") + v + "' is not a positive number of seconds";
         f.srs_event = true;
         return {};
     }},
    {"srs-event-keep", 0, "BEFORE:AFTER", nullptr,
     "the seconds kept before the first sample above\n"
     "the threshold and after the last (default\n"
     "0.01:0.1)\n",
     [](options& o, given& f, const char* v) -> std::string {
         const std::string t = v;
         const std::size_t colon = t.find(':');
         double b = -1.0, a = -1.0;
         // The colon is tested first because the second substr starts at colon + 1, which for npos
         // would wrap to 0 and read the whole text. Either time may be 0, so "0:0.1" passes. Both
         // are stored after the whole test, so a refused pair changes nothing.
         const bool ok = colon != std::string::npos && parse_finite(t.substr(0, colon).c_str(), b) &&
                         parse_finite(t.substr(colon + 1).c_str(), a) && b >= 0.0 && a >= 0.0 && b <= 1e9 &&
                         a <= 1e9;
         if (!ok) return std::string("--srs-event-keep: '") + v + "' is not BEFORE:AFTER (seconds, 0 or more)";
         o.srs_rq.event.before = b;
         o.srs_rq.event.after = a;
         f.srs_event = true;
         return {};
     }},
    {"srs-combine", 0, "C", nullptr,
     "with several channels: envelope (each frequency's\n"
     "largest maximax), srss (their root-sum-square) or\n"
     "envelope,srss, in the summary, JSON and a csv file,\n"
     "INPUT with .combined.srs.csv\n",
     [](options& o, given&, const char* v) -> std::string {
         // Both flags are cleared first, so a repeated option replaces the earlier choice:
         // envelope and then srss leaves srss alone. For both, the list form is needed, in either
         // order.
         o.srs_envelope = o.srs_srss = false;
         const std::string t = v;
         if (t == "envelope") o.srs_envelope = true;
         else if (t == "srss") o.srs_srss = true;
         else if (t == "envelope,srss" || t == "srss,envelope") o.srs_envelope = o.srs_srss = true;
         else return std::string("--srs-combine: '") + v + "' is not envelope, srss or envelope,srss";
         return {};
     }},
    {"srs-profile", 0, "FILE", nullptr,
     "judge each shock response spectrum against the\n"
     "required one: breakpoints as --profile's, the\n"
     "levels amplitudes and a slope's dB 20 log10\n"
     "(+6 dB/oct doubles each octave); it passes when\n"
     "each frequency in its band is within --srs-tol\n",
     [](options& o, given&, const char* v) -> std::string {
         o.srs_profile = v;
         return o.srs_profile.empty() ? "--srs-profile: the name is empty" : std::string();
     }},
    {"srs-tol", 0, "+UP,-DOWN", nullptr,
     "dB allowed above and below it (default +6,-3)\n",
     [](options& o, given& f, const char* v) -> std::string {
         // The form with one number works here too: "6" allows 6 dB on each side, although the
         // help names only the two-sided form.
         if (!parse_tolerance(v, o.srs_tol.up_db, o.srs_tol.down_db))
             return std::string("--srs-tol: '") + v + "' is not DB or +UP,-DOWN (positive numbers of decibels)";
         f.srs_tol = true;
         return {};
     }},
    {"srs-both", 0, nullptr, nullptr,
     "judge the positive and the negative peak each,\n"
     "not only the maximax\n",
     [](options& o, given&, const char*) -> std::string {
         o.srs_tol.both = true;
         return {};
     }},
    {"srs-output", 0, "FILE", nullptr,
     "the shock response spectrum's csv file ({col} as\n"
     "in -o)\n",
     [](options& o, given&, const char* v) -> std::string {
         o.srs_output = v;
         if (o.srs_output.empty()) return "--srs-output: the name is empty";
         if (o.srs_output == "-") return "--srs-output: '-' would be standard output; the spectrum goes to a file";
         return {};
     }},
    {"mean", 0, nullptr, nullptr,
     "remove each segment's mean (the default)\n",
     [](options& o, given&, const char*) -> std::string {
         o.mean = true;
         return {};
     }},
    {"no-mean", 0, nullptr, nullptr,
     "keep the mean\n",
     [](options& o, given&, const char*) -> std::string {
         // --mean and --no-mean write the same flag, so when both are given the one parsed later
         // decides.
         o.mean = false;
         return {};
     }},
    {"window", 'w', "W", nullptr,
     "hann (the default) or rect\n",
     [](options& o, given&, const char* v) -> std::string {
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
     [](options& o, given&, const char* v) -> std::string {
         // "-" is accepted for this option, as the PSD may go to standard output; the octave,
         // shock response and statistics files refuse it. have_output records that the place was
         // chosen and is not the default name.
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
     [](options& o, given& f, const char* v) -> std::string {
         o.columns = true;
         // The text is stored as it came, without a check; splitting it into columns and refusing
         // a malformed list is the work of parse_columns.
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
     [](options& o, given&, const char* v) -> std::string {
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
     [](options& o, given&, const char* v) -> std::string {
         // As with --srs-type, the list of names in the message is kept by hand and has to follow
         // what raw_type_named accepts.
         if (!raw_type_named(v, o.layout.type))
             return std::string("--raw: '") + v +
                    "' is not a sample type: f32le, f64le, s16le, s24le, s32le, f32be, f64be, s16be, s24be or s32be";
         o.raw = true;
         return {};
     }},
    {"channels", 0, "K", nullptr,
     "with --raw: K channels, interleaved (default 1)\n",
     [](options& o, given& f, const char* v) -> std::string {
         long long k = 0;
         // Testing against max_file_channels before the cast keeps a huge count from being cut to
         // a small valid one. The message takes its limit from the same constant, so the two
         // cannot drift apart.
         if (!parse_int(v, k) || k < 1 || k > max_file_channels)
             return std::string("--channels: '") + v + "' is not a channel count from 1 to " +
                    std::to_string(max_file_channels);
         o.layout.channels = static_cast<int>(k);
         f.channels = true;
         return {};
     }},
    {"offset", 0, "BYTES", nullptr,
     "with --raw: a header of BYTES bytes to skip\n",
     [](options& o, given& f, const char* v) -> std::string {
         long long k = 0;
         // 0 is allowed and means that there is no header. The offset is not compared with the
         // size of an input here, since the parser sees no file.
         if (!parse_int(v, k) || k < 0) return std::string("--offset: '") + v + "' is not a count of bytes (0 or more)";
         o.layout.offset = k;
         f.offset = true;
         return {};
     }},
    {"pick", 0, "K,...", nullptr,
     "the channels read of a sound file, raw record or\n"
     "universal file, by number from 1 (default: every\n"
     "channel, up to 8); a PSD for each, as columns\n",
     [](options& o, given&, const char* v) -> std::string {
         // A repeated --pick replaces the earlier list, unlike --band and --cross, which add to
         // theirs.
         o.picks.clear();
         const std::string list = v;
         // Built before the loop because two different tests in it return the same message.
         const std::string wrong =
             std::string("--pick: '") + v + "' is not a list of up to 8 different channel numbers from 1";
         std::size_t at = 0;
         for (;;) {
             const std::size_t comma = list.find(',', at);
             const std::string part = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
             long long k = 0;
             // An empty part, from "1,,2" or a trailing comma, fails in parse_int. The size is
             // tested before the push, so the list can hold max_channels numbers and the next one
             // is refused.
             if (!parse_int(part.c_str(), k) || k < 1 || k > max_file_channels ||
                 o.picks.size() >= static_cast<std::size_t>(max_channels))
                 return wrong;
             // A channel may appear once. The order given is kept, so "3,1" puts channel 3 first.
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
     [](options& o, given&, const char*) -> std::string {
         o.stop_at_text = true;
         return {};
     }},
    {"allow-gaps", 0, nullptr, nullptr,
     "analyse uneven time steps (gaps, repeated times),\n"
     "counting them (else the run fails at the first)\n",
     [](options& o, given&, const char*) -> std::string {
         o.allow_gaps = true;
         return {};
     }},
    {"at-gaps", 0, "split", nullptr,
     "cut the record at each gap (a time more than half\n"
     "an interval off the even grid): segments of each\n"
     "even stretch, none across a gap, all averaged\n"
     "together (join: as --allow-gaps; fail: the default)\n",
     [](options& o, given&, const char* v) -> std::string {
         // join sets the same flag as --allow-gaps, so the two cannot be told apart later. fail
         // names the default behaviour and sets no flag; it is tested only so that other words can
         // be refused.
         if (std::strcmp(v, "split") == 0) o.split_gaps = true;
         else if (std::strcmp(v, "join") == 0) o.allow_gaps = true;
         else if (std::strcmp(v, "fail") != 0)
             return std::string("--at-gaps: '") + v + "' is neither split, join nor fail";
         return {};
     }},
    {"skip-text", 0, nullptr, nullptr,
     "skip a line that is not data, and count it\n",
     [](options& o, given&, const char*) -> std::string {
         o.skip_text = true;
         return {};
     }},
    {"decimal-comma", 0, nullptr, nullptr,
     "read a text record's decimal commas as points\n"
     "(its fields separated by ';', tabs or blanks)\n",
     [](options& o, given&, const char*) -> std::string {
         o.decimal_comma = true;
         return {};
     }},
    {"start", 0, "T", nullptr,
     "analyse from time T s on the record's time axis\n",
     [](options& o, given&, const char* v) -> std::string {
         if (!parse_finite(v, o.start)) return std::string("--start: '") + v + "' is not a time in seconds";
         // 0 and negative numbers are valid times on a record's axis, so no value of o.start could
         // stand for "not given"; the flag does that.
         o.have_start = true;
         return {};
     },
     true},
    {"end", 0, "T", nullptr,
     "analyse up to time T s\n",
     [](options& o, given&, const char* v) -> std::string {
         // Each parser sees its own value alone, and the options may come in either order, so
         // whether the end lies after the start is not tested here.
         if (!parse_finite(v, o.end)) return std::string("--end: '") + v + "' is not a time in seconds";
         o.have_end = true;
         return {};
     }},
    {"json", 0, nullptr, nullptr,
     "one JSON object per INPUT (per column with several)\n"
     "on standard output\n",
     [](options& o, given&, const char*) -> std::string {
         o.json = true;
         return {};
     }},
    {"stats", 0, "FILE", nullptr,
     "each averaged segment's statistics as CSV (one INPUT)\n",
     [](options& o, given&, const char* v) -> std::string {
         o.stats = v;
         if (o.stats.empty()) return "--stats: the name is empty";
         if (o.stats == "-") return "--stats: '-' would be standard output; the statistics go to a file";
         return {};
     }},
    {"quiet", 'q', nullptr, nullptr,
     "print nothing but errors\n",
     [](options& o, given&, const char*) -> std::string {
         o.quiet = true;
         return {};
     }},
    {"table", 0, nullptr, nullptr,
     "print the record's figures and the table of\n"
     "segment sizes, then exit\n",
     [](options& o, given&, const char*) -> std::string {
         o.table = true;
         return {};
     }},
    {"help", 'h', nullptr, nullptr,
     "this text\n",
     [](options&, given& f, const char*) -> std::string {
         // The parser prints nothing itself; it leaves a request in f.stop and reports no error.
         // --version writes the same field, so of the two the one parsed later decides.
         f.stop = parsed::what::help;
         return {};
     }},
    {"version", 'V', nullptr, nullptr,
     "the program's version and its build\n",
     [](options&, given& f, const char*) -> std::string {
         f.stop = parsed::what::version;
         return {};
     }},
};

// The array's full size is known only where it is defined, so the count is taken here and follows
// the table when rows are added. It includes the rows without a name or a parser, so a loop up to
// option_count must test for null before it compares a name or calls a parser.
const std::size_t option_count = sizeof option_table / sizeof option_table[0];

}  // namespace spectrel::cli::detail
