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

// Records a usage error in the caller's result and hands back a copy of it, so that a failing
// check in parse is the single statement "return bad(res, ...)". What was read into res.o before
// the error stays there; action is what tells the caller not to use it.
parsed bad(parsed& res, const std::string& what)
{
    res.action = parsed::what::usage_error;
    res.error = what;
    return res;
}

// Reads a whole decimal number and refuses trailing text and values that do not fit a long long. v
// may be written even when the answer is false, so callers must test the answer before they use
// it. As strtoll does, it accepts leading blanks and a sign: the range is for each caller to
// check.
bool parse_int(const char* s, long long& v)
{
    // Without this test an empty text would pass as 0: strtoll reads nothing, leaves end at the
    // start, and the character there is the closing NUL.
    if (!*s) return false;
    char* end = nullptr;
    // strtoll sets errno to ERANGE on overflow but does not clear it on success, so an old error
    // would otherwise make a good number fail.
    errno = 0;
    v = std::strtoll(s, &end, 10);
    return *end == '\0' && errno == 0;
}

// Reads a whole number of either sign, zero included. strtod also takes the words inf and nan and
// turns an overflowing text such as 1e999 into infinity; the isfinite test refuses all of these. v
// is written before the test, so it can hold an unusable value after a false answer.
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
    // Room for the four characters and the closing NUL. The cast to unsigned char keeps a byte
    // from 0x80 up from being widened as a negative int, which would print as eight hex digits:
    // 0x7F gives \x7F and 0xFF gives \xFF.
    char b[8];
    std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned char>(ch));
    return b;
}

// As parse_finite, but zero and negative numbers are refused too. Several options rely on this:
// since no accepted value is 0 or less, later checks can take a field above 0.0 (df_hz, rate,
// fmin) as the sign that its option was given.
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
    // nums and names run in parallel, one entry for each column in the order given. A numbered
    // column has its number and an empty name; a named one has 0 and its text. The duplicate tests
    // below depend on neither 0 nor an empty name being a valid choice.
    std::vector<int> nums;
    std::vector<std::string> names;
    std::size_t at = 0;
    // Each turn takes the part that starts at at and moves past the comma after it. A trailing
    // comma leaves at equal to text.size(), where substr still works and gives an empty part,
    // which is refused below; so "1,2," is an error and not two columns.
    for (;;) {
        // A name in double quotes may hold commas.
        std::size_t comma = text.find(',', at);
        // The part up to the next comma, or to the end of the text when there is none. In a quoted
        // part that comma may lie inside the name, so both part and comma are worked out again in
        // the branch below.
        std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // A quoted part is always a name, even when it holds digits only: "3" in quotes asks for a
        // header's name, while a bare 3 is the third column. The name runs to the next double
        // quote, with no escape for a quote inside it.
        if (at < text.size() && text[at] == '"') {
            const std::size_t close = text.find('"', at + 1);
            if (close == std::string::npos) return false;
            part = text.substr(at + 1, close - at - 1);
            // After the closing quote comes either the end of the text or a comma. For 1,"Accel X,
            // g" the closing quote is the last character, so comma becomes npos and the loop ends
            // with nums {1, 0} and the second name Accel X, g.
            comma = close + 1 < text.size() ? close + 1 : std::string::npos;
            if (comma != std::string::npos && text[comma] != ',') return false;
            if (part.empty()) return false;
            // The number goes in first, so nums is one longer than names during the search; the
            // bound q + 1 < nums.size() keeps names[q] within the earlier entries. Numbered
            // entries have empty names and cannot equal part, which is not empty here.
            nums.push_back(0);
            for (std::size_t q = 0; q + 1 < nums.size(); ++q)
                if (names[q] == part) return false;
            names.push_back(part);
            if (comma == std::string::npos) break;
            at = comma + 1;
            continue;
        }
        // With max_channels + 1 entries already held (a time column and the most amplitude
        // columns), one more is too many. Stopping here also keeps a very long list from being
        // compared entry by entry to its end.
        if (part.empty() || nums.size() > static_cast<std::size_t>(max_channels)) return false;
        long long v = 0;
        // A part that is not a whole number is taken as a header's name, so 1.5 is a name, and so
        // are digits too long for a long long. A part that does read as a number is never tried as
        // a name: 0 and -1 are errors.
        const bool number = parse_int(part.c_str(), v);
        if (number && (v < 1 || v > 1000000)) return false;
        // Numbers are compared with numbers and names with names. v is at least 1 here, so it
        // cannot match the 0 of a named entry. The header is not known at this point, so what is
        // compared is the choice as it was written.
        for (std::size_t q = 0; q < nums.size(); ++q)
            if (number ? nums[q] == v : names[q] == part) return false;
        nums.push_back(number ? static_cast<int>(v) : 0);
        names.push_back(number ? std::string() : part);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    // The quoted branch does not count its entries, so the total is tested once more here, before
    // c.number and c.name are filled by index.
    if (nums.size() > static_cast<std::size_t>(max_channels) + 1) return false;
    // The choice is reset first, so that nothing of an earlier content is left in the entries past
    // count. Since all refusals come before this line, c, tcol and acols are untouched when the
    // answer is false.
    c = column_choice{};
    // Two or more columns mean that the first is the time. "1,2" gives time true, count 2, tcol 1
    // and acols {2}; "3" gives time false, count 1, tcol 0 and acols {3}.
    c.time = nums.size() > 1;
    c.count = static_cast<int>(nums.size());
    for (std::size_t q = 0; q < nums.size(); ++q) {
        c.number[q] = nums[q];
        c.name[q] = names[q];
    }
    // tcol is 0 both when there is no time column and when the time column was given by name, so a
    // caller that needs to tell the two apart must look at c.time. Named amplitude columns are
    // likewise 0 in acols, with their text in c.name.
    tcol = c.time ? nums[0] : 0;
    acols.assign(nums.begin() + (c.time ? 1 : 0), nums.end());
    return true;
}

// The option a message names: a long option as it was written (up to any
// '='), a short one by its letter, even inside a group such as -qx.
std::string as_written(const char* arg, int letter)
{
    // The result is the text quoted in a message: "--df=5" gives --df, and the letter x met inside
    // the group -qx gives -x, since quoting the whole group would not tell which letter is meant.
    const std::string a = arg;
    if (a.compare(0, 2, "--") == 0) return a.substr(0, a.find('='));
    // letter is getopt's optopt, which may also be the code of a long option. Those codes start at
    // first_index, well above 127, so this range lets through ASCII characters alone.
    if (letter > 0 && letter < 128) return std::string("-") + static_cast<char>(letter);
    return a;
}

// What is wrong with an option getopt refused: a value given to an option
// that takes none, a prefix of several long options, or an unknown one.
std::string misuse(const char* arg, int letter, const option* longopts)
{
    // The causes are told apart by searching the long names again, because getopt answers '?' for
    // all of them. The order of the tests matters: an exact name is settled before prefixes are
    // counted, so a name that is also the start of a longer one is not called ambiguous.
    const std::string name = as_written(arg, letter);
    if (name.compare(0, 2, "--") == 0) {
        const std::string stem = name.substr(2);
        std::vector<std::string> found;
        // The loop ends at the row with a null name that parse puts at the end of its table;
        // without that row it would run past the array.
        for (const option* p = longopts; p->name; ++p) {
            // An exact name followed by '=' can be refused only because the option takes no value:
            // "--json=1" ends here. The stem is used without its value, which as_written has
            // already cut off.
            if (stem == p->name && std::strchr(arg, '=')) return "option '--" + stem + "' takes no value";
            if (std::string(p->name).compare(0, stem.size(), stem) == 0) found.emplace_back(p->name);
        }
        // Sorting makes the message independent of the table's order. For "--st" the three names
        // found are listed as --start, --stats, --stop-at-text.
        std::sort(found.begin(), found.end());
        std::string matches;
        const auto n = found.size();
        for (const std::string& f : found) matches += (matches.empty() ? "--" : ", --") + f;
        if (n > 1) return "option '" + name + "' is ambiguous: " + matches;
        // A single match means that the prefix was understood, so what was refused is the value:
        // "--jso=1" stands for --json, which takes none.
        if (n == 1 && std::strchr(arg, '=')) return "option '" + name + "' takes no value";
    }
    return "unknown option '" + name + "'";
}

// --tol: "DB", or "+UP,-DOWN" with both signs written.
bool parse_tolerance(const char* s, double& up, double& down)
{
    // Both results are positive sizes in decibels, the sign of the lower side being dropped: "3"
    // gives up 3 and down 3, and "+4,-2" gives up 4 and down 2. up and down are written only once
    // the whole text has passed, so a refused value leaves the defaults alone.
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
    // Testing the sizes first guarantees that a[1] and b[1], read below, are characters of the
    // numbers. The order is fixed too: "-2,+4" is refused and not swapped round.
    if (a.size() < 2 || a[0] != '+' || b.size() < 2 || b[0] != '-') return false;
    // The number after each sign must not carry one of its own.
    if (a[1] == '+' || a[1] == '-' || b[1] == '+' || b[1] == '-') return false;
    // A second comma needs no test of its own: it stays in b, and parse_positive refuses a number
    // with text after it.
    if (!parse_positive(a.c_str() + 1, u) || !parse_positive(b.c_str() + 1, d)) return false;
    up = u;
    down = d;
    return true;
}

// --band: "F1:F2", hertz from 0, F1 below F2.
bool parse_band(const char* s, band& b)
{
    // Both edges are read into locals and stored at the end, so b is unchanged when the text is
    // refused. "20:2000" gives 20 and 2000; in "1:2:3" the upper part is "2:3", which fails at its
    // colon.
    const char* colon = std::strchr(s, ':');
    if (!colon) return false;
    const std::string lo(s, colon);
    const std::string hi(colon + 1);
    double l = 0.0;
    double h = 0.0;
    // strtod would read an empty lower edge as 0 without complaint, so ":100" would pass for a
    // band from 0. It is refused: the 0 must be written.
    if (lo.empty()) return false;
    char* end = nullptr;
    // parse_positive cannot be used for this edge, because 0 is a valid lower edge; the checks are
    // therefore the same ones with zero let in.
    l = std::strtod(lo.c_str(), &end);
    if (*end != '\0' || !std::isfinite(l) || l < 0.0) return false;
    l = l + 0.0;   // -0 is 0
    // The upper edge must be above zero and strictly above the lower one, so a band of no width
    // such as "50:50" is refused.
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
    // These marks exist because the value alone cannot tell whether an option was given. "--tol 3"
    // sets the default tolerance again, yet without --profile it must be an error, and only
    // have_tol shows that it was written.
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
    // nullptr marks a row of --help and the manual alone. Such a row is left out of getopt's
    // tables and of the search in parse, so its apply may be nullptr: it is never called.
    const char* name;       // the long name
    // When there is a letter, it is also the code getopt returns for the long name, so both
    // spellings reach the same row.
    char letter;            // the short one (0: none)
    // This decides more than the help text: with a name here getopt demands a value and passes it
    // on, and with nullptr apply gets a null pointer, which the rows without a value do not read.
    const char* value;      // the value's name (nullptr: the option takes none)
    const char* synopsis;   // for a row of --help alone: its left column
    const char* help;       // its lines in --help, each ending in a newline
    apply_fn apply;
    // Its paragraph in the manual's option list (troff), under a heading
    // made of the names above; nullptr: none of its own; empty: it shares
    // the next row's (--start with --end).
    const char* manual;
};

// Codes of long options without a letter start here, above any char, so they cannot be mistaken
// for an option's letter or for getopt's own ':' and '?'.
constexpr int first_index = 1000;

// The order of the rows is the order of --help and of the manual. Codes are worked out from the
// index at run time, so rows may be added or moved freely, as long as a row with an empty manual
// text stays right before the one whose paragraph it shares.
const option_spec option_table[] = {
    {"segment", 'n', "N", nullptr,
     "samples per segment: a power of two from 2 to 65536,\n"
     "at most the record's samples; the record is then\n"
     "read once (so is it with --df and --rate)\n",
     [](options& o, flags& f, const char* v) -> std::string {
         // The value is read as a long long and narrowed only after stages_of has accepted it, so
         // a huge number cannot wrap round into a valid size. have_n is what later tells that the
         // segment was chosen and need not be worked out from the record.
         long long n = 0;
         if (!parse_int(v, n) || stages_of(n) == 0)
             return std::string("-n: '") + v + "' is not a power of two from 2 to 65536";
         o.n = static_cast<std::int32_t>(n);
         f.have_n = true;
         return {};
     },
     R"man(Samples per segment: a power of two from 2 to 65536, at most the record's
samples.
The record is then read once, its times checked and its samples counted as
they pass (so it is with
.B \-\-df
and
.BR \-\-rate );
without a segment size it is read twice, a count for the table first.
)man"},
    {"df", 0, "HZ", nullptr,
     "instead of -n: the segment whose frequency step\n"
     "1/((n-1) dt) is nearest HZ\n"
     "(default: the largest segment, 8 to 65536, whose\n"
     "average has at least --dof effective degrees of\n"
     "freedom; 8 when none has, with a note)\n",
     [](options& o, flags&, const char* v) -> std::string {
         // The number is stored straight into the options. No mark is needed: parse takes df_hz
         // above 0 as given, both to refuse it beside -n and to decide whether one pass over the
         // record is enough.
         return parse_positive(v, o.df_hz) ? std::string() : std::string("--df: '") + v + "' is not a positive number of hertz";
     },
     R"man(Instead of
.BR \-n :
the segment whose frequency step 1/((\fIn\fP\-1)\~\fIdt\fP) is nearest
.IR HZ .
Without
.B \-n
or
.BR \-\-df ,
the largest
.I n
from 65536 down to 8, and at most the record's samples, whose average
reaches
.B \-\-dof
degrees of freedom (see
.BR "DOF AND CONFIDENCE" );
when none does, 8 (for a record of fewer than 8 samples, the largest power
of two it holds), with a note in the summary.
)man"},
    {"dof", 0, "D", nullptr,
     "the degrees of freedom the default segment must\n"
     "reach (default 120)\n",
     [](options& o, flags&, const char* v) -> std::string {
         return parse_positive(v, o.dof) ? std::string() : std::string("--dof: '") + v + "' is not a positive number";
     },
     R"man(The degrees of freedom the default segment must reach (default 120).
Not used with
.B \-n
or
.BR \-\-df .
)man"},
    {"confidence", 0, "P", nullptr,
     "each line's confidence bounds at level P, from\n"
     "the chi-square distribution (default 0.90)\n",
     [](options& o, flags&, const char* v) -> std::string {
         // parse_positive has already ruled out 0 and below, so the upper end is all that is left
         // to test. The level is a fraction, not a percentage: 0.95 passes, and 95 is refused
         // here.
         if (!parse_positive(v, o.confidence) || o.confidence >= 1.0)
             return std::string("--confidence: '") + v + "' is not a level between 0 and 1";
         return {};
     },
     R"man(The level of each line's confidence bounds, between 0 and 1 (default 0.90).
)man"},
    {"convention", 0, "C", nullptr,
     "classic (the default: df 1/((n-1) dt), as the\n"
     "dialogue) or standard (df fs/n, lines to Nyquist,\n"
     "each segment's own mean: the usual Welch estimate)\n",
     [](options& o, flags&, const char* v) -> std::string {
         if (std::strcmp(v, "classic") == 0) o.conv = convention::classic;
         else if (std::strcmp(v, "standard") == 0) o.conv = convention::standard;
         else return std::string("--convention: '") + v + "' is neither classic nor standard";
         return {};
     },
     R"man(.B classic
(the default: the PSD the dialogue writes) or
.B standard
(the usual one\-sided Welch estimate: frequency step
.IR fs / n ,
lines 0 to
.IR n /2,
each segment's own mean); see
.BR CONVENTIONS .
)man"},
    {"format", 0, "F", nullptr,
     "psd (the default: frequency and PSD) or csv (the\n"
     "settings, then frequency, psd, dof, lower, upper)\n",
     [](options& o, flags&, const char* v) -> std::string {
         // The choice reaches beyond the PSD file itself: parse accepts --max-hold with csv even
         // without --json, and octave_file_wanted answers yes for csv with octave bands even when
         // no file was named.
         if (std::strcmp(v, "psd") == 0) o.csv = false;
         else if (std::strcmp(v, "csv") == 0) o.csv = true;
         else return std::string("--format: '") + v + "' is neither psd nor csv";
         return {};
     },
     R"man(.B psd
(the default: the dialogue's two columns) or
.B csv
(the run's settings, then frequency, PSD, degrees of freedom, lower and
upper bound of each line; see
.BR FILES ).
)man"},
    {"unit", 0, "NAME", nullptr,
     "the amplitude's unit for the summary, JSON and csv\n",
     [](options& o, flags&, const char* v) -> std::string {
         // The unit is printed within single lines of output, so a newline or any other control
         // character is refused. The cast matters where char is signed: a byte of a UTF-8
         // character would be negative there and count as below 0x20. Bytes from 0x80 up pass, so
         // units need not be ASCII.
         o.unit = v;
         if (o.unit.empty()) return "--unit: the name is empty";
         for (const char ch : o.unit)
             if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
                 return "--unit: the name holds a control character (" + escaped_byte(ch) +
                        "); a unit is one line of printable text";
         return {};
     },
     R"man(The amplitude's unit, for the summary, the JSON and the csv header.
Default: unit in the summary and the csv, null in the JSON.
With
.BR \-\-integrate ,
the integral's unit: a unit ending in /s^2 loses one /s per integral
(m/s^2 becomes m/s, then m); any other gains *s or *s^2.
)man"},
    {"gain", 0, "K", nullptr,
     "every amplitude times K (G to m/s^2: 9.80665): the\n"
     "PSD, its figures and the statistics file with it\n",
     [](options& o, flags&, const char* v) -> std::string {
         return parse_positive(v, o.gain) ? std::string() : std::string("--gain: '") + v + "' is not a positive number";
     },
     R"man(Multiply every amplitude by
.I K
(a positive number; 9.80665 turns a record in G into m/s^2).
It is applied to the PSD once scaled, each line times
.IR K ^2,
which is what multiplying the samples gives, without their single
precision's rounding; the peak, the rms, the bands, the verdict, the
csv file and the statistics file (mean, standard deviation and rms times
.IR K ,
the kurtosis unchanged) all follow.
With
.B \-\-gain 1
every byte is that of a run without it.
)man"},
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
         // The text is compared as it stands, so "01" or "+1" is refused. The field holds the
         // number of integrations, and parse takes 0 as no integration when it checks --fmin.
         if (std::strcmp(v, "1") == 0) o.integrate = 1;
         else if (std::strcmp(v, "2") == 0) o.integrate = 2;
         else return std::string("--integrate: '") + v + "' is neither 1 nor 2";
         return {};
     },
     R"man(.B 1
for the PSD of the record's time integral (velocity from acceleration),
.B 2
for that of its second integral (displacement): line
.I k
divided by (2\(*pf)^2 or (2\(*pf)^4 at its bin's own frequency
.IR f " = " k "\(mu" fs / n
(in the classic convention too), the DC line set to 0.
Its peak, rms and peak\-to\-peak cover a band (JSON integral_band): the
profile's, else the first
.BR \-\-band 's,
else from
.B \-\-fmin
to the top; the rms over every line is given apart (rms_all_lines).
This is the PSD written (and the csv file's), and the peak, rms, bands,
octave bands and verdict are of it: a profile given with it is a profile of
the integral.
With
.BR 2 ,
the summary and the JSON
.RB ( peak_to_peak )
add the displacement's peak\-to\-peak at three sigma either way, 6 \(mu rms,
the figure a shaker's stroke is checked against.
The statistics file stays the record's own.
)man"},
    {"fmin", 0, "HZ", nullptr,
     "the low edge of an integral's figures (default:\n"
     "line 4, line 3 with rect, clear of the DC leakage)\n",
     [](options& o, flags&, const char* v) -> std::string {
         // A value above 0 is also the sign that the option was given: parse refuses it when
         // integrate is 0.
         return parse_positive(v, o.fmin) ? std::string()
                                          : std::string("--fmin: '") + v + "' is not a positive number of hertz";
     },
     R"man(The low edge of the band an integral's figures cover when no profile and no
.B \-\-band
gives one (default: line 4, line 3 with the rectangular window).
)man"},
    {"profile", 0, "FILE", nullptr,
     "judge each PSD against a test profile: a line per\n"
     "breakpoint, FREQUENCY LEVEL or FREQUENCY SLOPE dB/oct\n"
     "('#' comments), joined on log-log axes; it passes\n"
     "when every line from its first to its last\n"
     "frequency is within --tol and their rms within\n"
     "--rms-tol of the profile's\n",
     [](options& o, flags&, const char* v) -> std::string {
         // An empty name has to be refused, because an empty o.profile is how the other checks see
         // that no profile was given. Accepting it would quietly turn the judgement off.
         o.profile = v;
         return o.profile.empty() ? "--profile: the name is empty" : std::string();
     },
     R"man(Judge each PSD against a test profile (see
.B Test profiles
under
.BR FILES ):
it passes when every line from the profile's first to its last frequency is
within
.B \-\-tol
of the profile and the rms over those lines within
.B \-\-rms\-tol
of the profile's own.
The summary tells PASS or FAIL, the lines checked and outside, the worst
line and the rms against the profile's; the JSON has a
.B profile
object, with the profile's
.B breakpoints
as judged ([frequency, level], slopes' levels resolved) and the
.B failing
ranges; its
.B notes
(a JSON array) are the csv file's
.B note
lines.
A profile that cannot be read or is not one ends the run with status 2
before any
.I input
is read.
)man"},
    {"tol", 0, "DB", nullptr,
     "the lines' tolerance: +/-DB (default 3), or\n",
     [](options& o, flags& f, const char* v) -> std::string {
         // parse_tolerance leaves both sides alone when it fails, and have_tol is set after it, so
         // the mark stands for a tolerance that was really taken.
         if (!parse_tolerance(v, o.tol_up, o.tol_down))
             return std::string("--tol: '") + v + "' is not DB or +UP,-DOWN (positive numbers of decibels)";
         f.have_tol = true;
         return {};
     },
     ""},
    {nullptr, 0, nullptr, "--tol +UP,-DOWN",
     "UP dB above and DOWN dB below the profile\n", nullptr,
     R"man(The lines' tolerance around the profile: \(+-\fIDB\fP (default 3), or
.I UP
dB above and
.I DOWN
dB below.
)man"},
    {"rms-tol", 0, "PCT", nullptr,
     "the rms's tolerance, in percent (default 10)\n",
     [](options& o, flags& f, const char* v) -> std::string {
         if (!parse_positive(v, o.rms_tol)) return std::string("--rms-tol: '") + v + "' is not a positive percentage";
         f.have_rms_tol = true;
         return {};
     },
     R"man(The rms's tolerance, in percent of the profile's rms (default 10).
)man"},
    {"band", 0, "F1:F2", nullptr,
     "the rms over the lines from F1 to F2 Hz; may be\n"
     "given again for more bands\n",
     [](options& o, flags&, const char* v) -> std::string {
         // Each use adds a band at the end, so the list keeps the order of the command line. This
         // differs from most options, where a later value replaces an earlier one.
         band b;
         if (!parse_band(v, b)) return std::string("--band: '") + v + "' is not F1:F2 (hertz, F1 below F2)";
         o.bands.push_back(b);
         return {};
     },
     R"man(The rms over the lines from
.I F1
to
.I F2
Hz, both included: the square root of
.I df
times their sum.
May be given again for more bands; summary and JSON
.RB ( bands ).
)man"},
    {"octave", 0, "B", nullptr,
     "1/B-octave bands (B: 1, 3, 6 or 12; IEC 61260-1,\n"
     "base 10) over the PSD's lines, each line split\n"
     "between the bands it overlaps; with --format csv\n"
     "also a file: INPUT with .octB.csv for its extension\n",
     [](options& o, flags&, const char* v) -> std::string {
         // The range is tested before the cast to int, and the order must stay so: 4294967297 is
         // 2^32 + 1 and would become 1 in a 32-bit int, which is a valid fraction. octave_fraction
         // then refuses those numbers within 1 to 12 that are not on offer.
         long long b = 0;
         if (!parse_int(v, b) || b < 1 || b > 12 || !octave_fraction(static_cast<int>(b)))
             return std::string("--octave: '") + v + "' is not 1, 3, 6 or 12";
         o.octave = static_cast<int>(b);
         return {};
     },
     R"man(1/\fIB\fP\-octave band levels,
.I B
1, 3, 6 or 12, with the base\-10 midbands and edges of IEC 61260\-1:2014:
midbands 1000\(muG^(\fIx\fP/\fIB\fP) Hz for odd
.IR B ,
1000\(muG^((2\fIx\fP+1)/(2\fIB\fP)) Hz for even
.IR B ,
.I G
= 10^(3/10), edges at G^(\(+-1/(2\fIB\fP)) of the midband.
Each line stands for the width
.I df
around its frequency, and its power is split between the bands it overlaps
in proportion to the part of that width in each, so the bands' mean squares
add up to the mean square of the range they cover.
The bands are those that lie whole within the lines 1 to the last and are
at least
.I df
wide (a narrower band would only split one line).
Each band's center, low and high edge, rms and mean level (rms^2 over its
width, unit^2/Hz) go to the summary and the JSON
.RB ( octave_bands ),
and, with
.BR "\-\-format csv" ,
to a file named as the
.I input
with its extension replaced by
.BI .oct B .csv
.RB ( . \fICOLUMN\fP .oct \fIB\fP .csv
with several amplitude columns).
)man"},
    {"octave-file", 0, "FILE", nullptr,
     "the octave bands' file ({col} as in -o)\n",
     [](options& o, flags&, const char* v) -> std::string {
         // An empty o.octave_file means that no name was given, and "-" is kept out because this
         // output has no form on standard output. The {col} field is not looked at here, since the
         // number of columns may not be known yet.
         o.octave_file = v;
         if (o.octave_file.empty()) return "--octave-file: the name is empty";
         if (o.octave_file == "-") return "--octave-file: '-' would be standard output; the bands go to a file";
         return {};
     },
     R"man(The octave bands' file, with or without
.BR "\-\-format csv" ;
for one
.IR input ,
and with {col} for several columns, as
.BR \-o .
It is written after the PSD, in the same safe way, and must be apart from
every other output, every
.I input
and the profile.
)man"},
    {"overlap", 0, "PCT", nullptr,
     "with --convention standard: the percent of its\n"
     "samples each segment shares with the next, 0 to 95\n"
     "(default 50; the classic convention shares half)\n",
     [](options& o, flags& f, const char* v) -> std::string {
         // The value stays a percentage, not a fraction. 0 is a real choice (no shared samples),
         // so the value cannot show whether the option was given; have_overlap does, and parse
         // needs it to refuse the option outside the standard convention.
         double pct = 0.0;
         if (!parse_finite(v, pct) || !(pct >= 0.0 && pct <= 95.0))
             return std::string("--overlap: '") + v + "' is not a percent from 0 to 95";
         o.overlap = pct;
         f.have_overlap = true;
         return {};
     },
     R"man(With
.BR "\-\-convention standard" :
the percent of its samples each segment shares with the next, 0 to 95
(default 50), rounded down to a whole sample as scipy's noverlap is, and
leaving at least two new samples per segment.
The degrees of freedom and bounds follow it (Welch's sum over the
overlapping segments).
The classic convention overlaps by half, as the dialogue does.
)man"},
    {"max-hold", 0, nullptr, nullptr,
     "each line's largest single-segment PSD as well:\n"
     "a max_hold column in csv, its peak in JSON\n",
     [](options& o, flags&, const char*) -> std::string {
         o.max_hold = true;
         return {};
     },
     R"man(Each line's largest single\-segment PSD as well: a
.B max_hold
column in the csv file and
.B max_hold
(frequency, psd of its largest line above DC) in the JSON.
Needs
.B "\-\-format csv"
or
.BR \-\-json .
)man"},
    {"spectrogram", 0, "FILE", nullptr,
     "each segment's PSD with its start time, to FILE:\n"
     "a .csv long table (segment,time,frequency,psd) or\n"
     "a .npy array (times down, frequencies across)\n",
     [](options& o, flags&, const char* v) -> std::string {
         // The ending chooses the format, so a name with neither ending cannot be honoured and is
         // refused at once. The comparison respects case: "run.csv" passes and "run.CSV" does not.
         o.spectrogram = v;
         const auto ends = [&](const char* x) {
             const std::size_t n = std::strlen(x);
             // The name must be longer than the ending, so ".csv" alone is refused. The same test
             // keeps size() - n from wrapping round below zero when the name is shorter than the
             // ending.
             return o.spectrogram.size() > n && o.spectrogram.compare(o.spectrogram.size() - n, n, x) == 0;
         };
         if (!ends(".csv") && !ends(".npy"))
             return std::string("--spectrogram: '") + v + "' ends neither in .csv nor in .npy";
         return {};
     },
     R"man(Each segment's PSD, scaled as the average is, with the time of its first
sample: a
.I .csv
FILE is a long table (segment,time,frequency,psd, one row per segment and
line), a
.I .npy
FILE a numpy array of float64 whose row 0 holds the frequencies from column
1 on, column 0 the start times from row 1 on, and element [0, 0] NaN.
With several channels the name must hold {col}.
)man"},
    {"cross", 0, "A,B", nullptr,
     "with --convention standard: the cross-spectrum,\n"
     "coherence and transfer functions H1, H2 from\n"
     "column A to column B (numbers or names), to\n"
     "INPUT's stem.A-B.cross.csv; may be repeated\n",
     [](options& o, flags&, const char* v) -> std::string {
         // Exactly one comma is accepted, with text on both sides: "2,3" gives the pair 2 and 3.
         // Quotes have no meaning here, unlike in --columns, so a name that holds a comma cannot
         // be written. The two parts are stored as text, not yet matched to columns, and repeated
         // options add pairs.
         const std::string t = v;
         const std::size_t comma = t.find(',');
         if (comma == std::string::npos || comma == 0 || comma + 1 == t.size() ||
             t.find(',', comma + 1) != std::string::npos)
             return std::string("--cross: '") + v + "' is not two columns A,B";
         o.cross.emplace_back(t.substr(0, comma), t.substr(comma + 1));
         return {};
     },
     R"man(With
.BR "\-\-convention standard" :
the cross\-spectral density of columns A and B (numbers or names, among the
columns analysed; may be repeated), the coherence, the transfer functions
H1 = Gab/Gaa and H2 = Gbb/Gba from A to B, and the normalized random errors
of the coherence and of |H| (Bendat & Piersol), to
.IR INPUT 's
stem.A\-B.cross.csv; the summary and JSON
.RB ( cross )
give the mean coherence over the profile's or first band's lines (else
every line above DC) and the frequency and value of |H1|'s peak.
)man"},
    {"peaks", 0, "N", nullptr,
     "list up to N peaks, the most prominent first: lines\n"
     "standing 6 dB or more (more with few degrees of\n"
     "freedom) over the lines around them, within the\n"
     "profile's band (else every line above DC)\n",
     [](options& o, flags&, const char* v) -> std::string {
         // The upper limit also makes the cast to 32 bits exact.
         long long n = 0;
         if (!parse_int(v, n) || n < 1 || n > 1000)
             return std::string("--peaks: '") + v + "' is not a whole number from 1 to 1000";
         o.peaks = static_cast<std::int32_t>(n);
         return {};
     },
     R"man(List up to
.I N
peaks (1 to 1000), the most prominent first: lines larger than their
neighbours that stand, in dB, over the higher of the lowest levels on
either side before a higher line (within the octave around the line), by
6 dB or more (more where few degrees of freedom scatter the lines wider:
the ratio of the 99.9 % confidence factors).
Only the lines of the band analysed count: the profile's band with
.BR \-\-profile ,
else every line above DC.
The summary lists them, the JSON has
.B peaks
(frequency, psd, prominence_db) and
.BR peak_threshold_db ,
the csv file
.B peak
lines.
)man"},
    {"mean", 0, nullptr, nullptr,
     "remove each segment's mean (the default)\n",
     [](options& o, flags&, const char*) -> std::string {
         // --mean and --no-mean write the same field, so when both are given the later one
         // decides.
         o.mean = true;
         return {};
     },
     R"man(Remove each segment's mean (the default).
)man"},
    {"no-mean", 0, nullptr, nullptr,
     "keep the mean\n",
     [](options& o, flags&, const char*) -> std::string {
         o.mean = false;
         return {};
     },
     R"man(Keep the mean.
)man"},
    {"window", 'w', "W", nullptr,
     "hann (the default) or rect\n",
     [](options& o, flags&, const char* v) -> std::string {
         if (std::strcmp(v, "hann") == 0) o.hann = true;
         else if (std::strcmp(v, "rect") == 0) o.hann = false;
         else return std::string("--window: '") + v + "' is neither hann nor rect";
         return {};
     },
     R"man(.B hann
(the default) or
.BR rect .
)man"},
    {"output", 'o', "FILE", nullptr,
     "the PSD file, for one INPUT ('-': standard output);\n"
     "default: INPUT with its extension replaced by .psd\n"
     "(.psd.csv with --format csv);\n"
     "{col} in FILE stands for the column's name\n",
     [](options& o, flags&, const char* v) -> std::string {
         // have_output records that a name was given, which parse asks for with standard input.
         // "-" is accepted here, because whether it clashes with --json or with several columns
         // depends on options that may still follow.
         o.have_output = true;
         o.output = v;
         return o.output.empty() ? "--output: the name is empty" : std::string();
     },
     R"man(The PSD file, for one
.IR input ;
.B \-
is standard output (the summary then goes to standard error).
With
.BR \-c ,
.B {col}
in
.I FILE
stands for the column's name.
Default:
.I input
with its extension replaced by
.B .psd
.RB ( .psd.csv
with
.BR "\-\-format csv" ).
)man"},
    {"columns", 'c', "T,A", nullptr,
     "read a table: T and A are the time and amplitude\n"
     "columns, by number from 1 or by the header's name\n"
     "(in double quotes when it holds a comma); fields\n"
     "separated by commas, semicolons, tabs or blanks;\n"
     "a header and lines starting with # are skipped\n"
     "(default: a table of two columns, time and\n"
     "amplitude; one column with --rate)\n",
     [](options& o, flags& f, const char* v) -> std::string {
         // The text is only kept; parse reads it once after the last option. When -c is given
         // twice, the second text replaces the first, which is then not looked at, even if it was
         // malformed.
         o.columns = true;
         f.columns = v;
         return {};
     },
     R"man(Read a table:
.I T
and
.I A
are the time and amplitude columns, each a number from 1 or a name from
the header (in double quotes when it holds a comma:
.BR "\-c '\(dqTime, s\(dq,\(dqAccel X, g\(dq'" );
fields are separated by commas, semicolons, tabs or blanks; a header and
lines starting with # are skipped.
Without
.BR \-c ,
a table of two columns (any separator, with or without a header) is read
as
.BR "\-c 1,2" ,
one column with
.B \-\-rate
as
.BR "\-c 1" ;
a wider one is an error.
See
.B RECORD CHECKS
for what each line must hold.
)man"},
    {nullptr, 0, nullptr, "-c T,A1,A2,...",
     "up to 8 amplitude columns in one read, a PSD for\n"
     "each: INPUT with .COLUMN.psd for its extension\n"
     "(COLUMN: the header's name for it, else its\n"
     "number); -o and --stats then need {col}\n", nullptr,
     R"man(Up to 8 amplitude columns from one read of the record, a PSD for each,
holding the bytes a run with
.BI "\-c " T , A
alone writes: the file is
.I input
with
.BI . COLUMN .psd
for its extension, where
.I COLUMN
is the header's name for the column (the last line skipped before the data;
every byte but ASCII letters, digits,
.BR . ,
.BR \- ,
.BR + ,
.B _
and non\-ASCII characters made
.BR _ )
or, without a header or when two names are alike, its number.
.B \-o
and
.B \-\-stats
then need a name holding
.BR {col} .
Every output's name is tried before the record is read; the PSD files are
written one after another at the end.
)man"},
    {nullptr, 0, nullptr, "-c A --rate HZ",
     "amplitudes only, sample k at time (k-1)/HZ; with a\n"
     "time column, its times are not read\n", nullptr,
     R"man(Amplitudes only, in column
.IR A ;
sample
.I k
is at time
.RI ( k \-1)/ HZ .
With a time column, its times are not read: they are the rate's.
)man"},
    {"rate", 0, "HZ", nullptr, nullptr,   // told of under -c A --rate HZ
     [](options& o, flags&, const char* v) -> std::string {
         if (!parse_positive(v, o.rate)) return std::string("--rate: '") + v + "' is not a positive number of hertz";
         // Times (k - 1)/rate and the frequencies from them must be
         // finite numbers, however long the record.
         if (o.rate < 1e-280 || o.rate > 1e280)
             return std::string("--rate: '") + v + "' is out of range: a sample rate from 1e-280 to 1e280 Hz";
         return {};
     },
     nullptr},
    {"raw", 0, "TYPE", nullptr,
     "the inputs are raw binary samples, interleaved:\n"
     "f32le, f64le, s16le, s24le, s32le (or ...be for\n"
     "big-endian); integers scaled to +-1 full scale;\n"
     "needs --rate HZ\n",
     [](options& o, flags&, const char* v) -> std::string {
         // raw_type_named both checks the name and fills in the sample type. The raw mark is set
         // only after that, so raw being true means that layout.type was chosen on the command
         // line.
         if (!raw_type_named(v, o.layout.type))
             return std::string("--raw: '") + v +
                    "' is not a sample type: f32le, f64le, s16le, s24le, s32le, f32be, f64be, s16be, s24be or s32be";
         o.raw = true;
         return {};
     },
     R"man(The inputs are raw binary samples, channels interleaved:
.BR f32le ,
.BR f64le ,
.BR s16le ,
.BR s24le ,
.B s32le
or their big\-endian forms
.RB ( f32be ,
\&...).
Integers are scaled to \(+-1 full scale (divided by 2^(bits\-1)), floats
read as stored.
Needs
.BR \-\-rate .
)man"},
    {"channels", 0, "K", nullptr,
     "with --raw: K channels, interleaved (default 1)\n",
     [](options& o, flags& f, const char* v) -> std::string {
         // This limit is that of channels a file may hold, which is a different one from
         // max_channels, those read in one run. A record with more than max_channels channels is
         // therefore accepted here, and parse then asks for a --pick.
         long long k = 0;
         if (!parse_int(v, k) || k < 1 || k > max_file_channels)
             return std::string("--channels: '") + v + "' is not a channel count from 1 to " +
                    std::to_string(max_file_channels);
         o.layout.channels = static_cast<int>(k);
         f.have_channels = true;
         return {};
     },
     R"man(With
.BR \-\-raw :
.I K
interleaved channels (default 1).
)man"},
    {"offset", 0, "BYTES", nullptr,
     "with --raw: a header of BYTES bytes to skip\n",
     [](options& o, flags& f, const char* v) -> std::string {
         // Any count from 0 up is taken. 0 is the same as no header, so have_offset is what lets
         // parse refuse the option without --raw.
         long long k = 0;
         if (!parse_int(v, k) || k < 0) return std::string("--offset: '") + v + "' is not a count of bytes (0 or more)";
         o.layout.offset = k;
         f.have_offset = true;
         return {};
     },
     R"man(With
.BR \-\-raw :
a header of
.I BYTES
bytes skipped.
)man"},
    {"pick", 0, "K,...", nullptr,
     "the channels read of a sound file, raw record or\n"
     "universal file, by number from 1 (default: every\n"
     "channel, up to 8); a PSD for each, as columns\n",
     [](options& o, flags&, const char* v) -> std::string {
         // A second --pick replaces the first list instead of adding to it. The order written is
         // kept: "3,1" gives the picks 3 and 1.
         o.picks.clear();
         const std::string list = v;
         const std::string wrong =
             std::string("--pick: '") + v + "' is not a list of up to 8 different channel numbers from 1";
         std::size_t at = 0;
         for (;;) {
             const std::size_t comma = list.find(',', at);
             const std::string part = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
             long long k = 0;
             // Empty parts, as in "1,,2" or after a trailing comma, fail in parse_int. The size is
             // tested before the number is added, so a full list is still accepted and it is the
             // next entry that is refused.
             if (!parse_int(part.c_str(), k) || k < 1 || k > max_file_channels ||
                 o.picks.size() >= static_cast<std::size_t>(max_channels))
                 return wrong;
             // Each number may occur once, since every pick becomes a PSD of its own, named after
             // its channel.
             for (const int q : o.picks)
                 if (q == k) return wrong;
             o.picks.push_back(static_cast<int>(k));
             if (comma == std::string::npos) break;
             at = comma + 1;
         }
         return {};
     },
     R"man(The channels read of a sound file (WAV, RF64, FLAC, AIFF), raw record or
universal file (dataset 58), by number from 1; default every channel, up
to 8.
Each is a PSD of its own, named as a table's columns are.
Such records are told apart by their first bytes, their rate and length
taken from their header.
)man"},
    {"stop-at-text", 0, nullptr, nullptr,
     "a line that is not data ends the record (else the\n"
     "run fails there)\n",
     [](options& o, flags&, const char*) -> std::string {
         o.stop_at_text = true;
         return {};
     },
     R"man(A line that is not data ends the record there (a footer) instead of
failing the run; the summary and JSON (lines_unread) say how many lines
were left unread.
)man"},
    {"allow-gaps", 0, nullptr, nullptr,
     "analyse uneven time steps (gaps, repeated times),\n"
     "counting them (else the run fails at the first)\n",
     [](options& o, flags&, const char*) -> std::string {
         o.allow_gaps = true;
         return {};
     },
     R"man(Analyse a record whose time steps are not even (gaps, repeated times)
instead of failing; the summary and JSON (uneven_steps) count them.
)man"},
    {"at-gaps", 0, "split", nullptr,
     "cut the record at each gap (a time more than half\n"
     "an interval off the even grid): segments of each\n"
     "even stretch, none across a gap, all averaged\n"
     "together (join: as --allow-gaps; fail: the default)\n",
     [](options& o, flags&, const char* v) -> std::string {
         // join sets the same field as --allow-gaps, so the two are one choice to the rest of the
         // program. fail changes nothing: it is the state in which neither field is set. Giving
         // both split and join sets both fields, and parse refuses that pair.
         if (std::strcmp(v, "split") == 0) o.split_gaps = true;
         else if (std::strcmp(v, "join") == 0) o.allow_gaps = true;
         else if (std::strcmp(v, "fail") != 0)
             return std::string("--at-gaps: '") + v + "' is neither split, join nor fail";
         return {};
     },
     R"man(Cut the record at each gap (a time more than half an interval off the
even grid of the times before it): each even stretch is cut into segments
of its own, none across a gap, and all are averaged together; the summary
and JSON (stretches, samples_dropped) tell them.
.B join
is
.BR \-\-allow\-gaps ,
.B fail
the default.
)man"},
    {"skip-text", 0, nullptr, nullptr,
     "skip a line that is not data, and count it\n",
     [](options& o, flags&, const char*) -> std::string {
         o.skip_text = true;
         return {};
     },
     R"man(Skip a line that is not data, and count it (JSON lines_skipped,
first_skipped_line) instead of failing.
)man"},
    {"start", 0, "T", nullptr,
     "analyse from time T s on the record's time axis\n",
     [](options& o, flags&, const char* v) -> std::string {
         // Zero and negative times are valid on a record's axis, so no value can stand for "not
         // given"; have_start carries that, as have_end does below.
         if (!parse_finite(v, o.start)) return std::string("--start: '") + v + "' is not a time in seconds";
         o.have_start = true;
         return {};
     },
     R"man()man"},
    {"end", 0, "T", nullptr,
     "analyse up to time T s\n",
     [](options& o, flags&, const char* v) -> std::string {
         if (!parse_finite(v, o.end)) return std::string("--end: '") + v + "' is not a time in seconds";
         o.have_end = true;
         return {};
     },
     R"man(Analyse only the samples from time
.I T
to time
.I T
(seconds on the record's time axis); the JSON's slice object and the csv
head say so.
)man"},
    {"json", 0, nullptr, nullptr,
     "one JSON object per INPUT (per column with several)\n"
     "on standard output\n",
     [](options& o, flags&, const char*) -> std::string {
         o.json = true;
         return {};
     },
     R"man(One JSON object per
.I input
on standard output instead of the summary, with the keys input, output,
samples, time_first, time_last, dt, sample_rate, n, df, averages,
mean_removal, window, peak_frequency, peak_psd, rms, dof (of the lines
between DC and Nyquist), confidence, convention, unit (null without
.BR \-\-unit ),
fs (with
.BR "\-\-convention standard" )
and dof_note (when the record is too short for
.BR \-\-dof );
gain, integrate and peak_to_peak with
.B \-\-gain
and
.BR \-\-integrate ;
with
.BR \-\-profile ,
a profile object with the keys file, pass, lines, outside, worst_db,
worst_frequency, rms (over the lines checked), profile_rms, rms_error_pct,
tol_up_db, tol_down_db and rms_tol_pct; with
.BR \-\-band ,
a bands array of objects low, high, rms; with
.BR \-\-octave ,
octave (\fIB\fP), octave_output (when a file is written) and an
octave_bands array of objects center, low, high, rms, psd;
for a failed input, input and error; with
.BR \-\-table ,
a table array in place of the analysis keys.
With several amplitude columns, one object per column, with the keys column
(its name) and column_number as well.
.IP
A file name can be any bytes, and a column's name keeps the bytes of its
header.
The value of input, output, column, and of an error that quotes a name, is
a JSON string when the text is valid UTF\-8, and otherwise the object
\fB{\(dqbytes\(dq:\(dq\fIBASE64\fB\(dq}\fR,
the standard base64 (with = padding) of the text's exact bytes, as
.BR rg (1)
writes such text with its
.B \-\-json
option.
So the file named by the byte FF followed by .txt gives
.B {\(dqbytes\(dq:\(dq/y50eHQ=\(dq}
while the file
.B \(:y.txt
(U+00FF, the bytes C3 BF) gives the string
.BR \(dq\(:y.txt\(dq ;
neither is taken for the other, and both decode to their exact bytes.
)man"},
    {"stats", 0, "FILE", nullptr,
     "each averaged segment's statistics as CSV (one INPUT)\n",
     [](options& o, flags&, const char* v) -> std::string {
         // The two refusals have different reasons: an empty o.stats means that no file is wanted,
         // and "-" would mix the statistics with the summary or the JSON.
         o.stats = v;
         if (o.stats.empty()) return "--stats: the name is empty";
         if (o.stats == "-") return "--stats: '-' would be standard output; the statistics go to a file";
         return {};
     },
     R"man(Each averaged segment's statistics as CSV, for one
.IR input :
segment number, mean, standard deviation, rms, kurtosis, under the header
line segment,mean,std_dev,rms,kurtosis (for every segment after the first,
of its first half, as in the dialogue).
The file is written after the PSD, in the same safe way.
With several amplitude columns, one file per column.
)man"},
    {"quiet", 'q', nullptr, nullptr,
     "print nothing but errors\n",
     [](options& o, flags&, const char*) -> std::string {
         o.quiet = true;
         return {};
     },
     R"man(Print nothing but errors.
)man"},
    {"table", 0, nullptr, nullptr,
     "print the record's figures and the table of\n"
     "segment sizes, then exit\n",
     [](options& o, flags&, const char*) -> std::string {
         o.table = true;
         return {};
     },
     R"man(Print the record's figures and the table of segment sizes, then exit; no
PSD is written.
)man"},
    {"help", 'h', nullptr, nullptr,
     "this text\n",
     [](options&, flags& f, const char*) -> std::string {
         // Setting stop ends the parsing as soon as this function returns. Options before it have
         // been read by then, so an error in one of them is reported in place of the help.
         f.stop = parsed::what::help;
         return {};
     },
     R"man(The usage text and the option list.
)man"},
    {"version", 'V', nullptr, nullptr,
     "the program's version\n",
     [](options&, flags& f, const char*) -> std::string {
         f.stop = parsed::what::version;
         return {};
     },
     R"man(The program's version.
)man"},
};

const char usage_head[] = "Usage: spectrel [OPTIONS] INPUT...   one analysis per INPUT, no questions asked\n       spectrel -n N -o FILE [OPTIONS] -   the record from standard input\n       spectrel --table INPUT...     the record's figures and the table of segment sizes\n       spectrel                      the console dialogue\n\nPower spectral density of a time history (time, amplitude) by averaging\nthe spectra of half-overlapping segments.\n\n";
const char usage_tail[] = "\nINPUT '-' is standard input, read once: it needs -o FILE, and -n N (or\n--df HZ with --rate HZ).\n\nExit status: 0 when every INPUT gave its PSD, 1 when any failed (the\nothers are still done), 2 for a usage error or a profile that cannot be\nread, 3 when every INPUT gave its PSD and one is out of the profile's\ntolerance.\n";

// The left column of an option's first line in --help.
std::string synopsis_of(const option_spec& s)
{
    // Rows that start with a long option get four blanks, the width of "-n, ", so that long names
    // line up whether or not a row has a letter: "-n, --segment N" above "    --df HZ". A form of
    // its own that starts with a short option, such as "-c T,A1,A2,...", stays at the left edge.
    if (s.synopsis) return s.synopsis[0] == '-' && s.synopsis[1] == '-' ? std::string("    ") + s.synopsis : s.synopsis;
    std::string left = s.letter ? std::string("-") + s.letter + ", --" + s.name : std::string("    --") + s.name;
    if (s.value) left += std::string(" ") + s.value;
    return left;
}

}  // namespace

// Builds the --help text from the table on each call, so an option added as a row shows up here
// without further work.
std::string usage_text()
{
    constexpr std::size_t column = 22;   // the help texts start at column 24
    std::string t = std::string(usage_head) + "Options:\n";
    for (const option_spec& s : option_table) {
        // A row without help is told of under another one, as --rate is under "-c A --rate HZ".
        if (!s.help) continue;
        std::string left = synopsis_of(s);
        // A left part of 22 characters or more cannot be padded to the column, so it gets two
        // blanks to keep it apart from the help. "    --df HZ" has 11 characters and gets 11
        // blanks; "    --octave-file FILE" has exactly 22 and gets two, so its first help line
        // starts two places further right.
        left += left.size() < column ? std::string(column - left.size(), ' ') : std::string(2, ' ');
        const std::string help = s.help;
        std::size_t at = 0;
        // The help is cut at its newlines, and text after the last one would not be printed; that
        // is why each help text in the table must end in a newline.
        for (std::size_t end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
            // The left part stands beside the first help line only; the following lines get blanks
            // of the same width. The newline is copied with each piece.
            t += "  " + (at == 0 ? left : std::string(column, ' ')) + help.substr(at, end + 1 - at);
        }
    }
    return t + usage_tail;
}

namespace {

// A name of the command line in troff: every '-' as \-.
std::string troff_name(const std::string& s)
{
    // troff may print a plain '-' as a hyphen, which is not the character a shell expects. The
    // escaped form gives the minus sign, so that an option copied from the manual works.
    std::string t;
    for (const char ch : s) t += ch == '-' ? std::string("\\-") : std::string(1, ch);
    return t;
}

// The heading of a row in the manual: its names in bold, its values in
// italics.
std::string manual_heading(const option_spec& s)
{
    // Without a name, the synopsis is split at its blanks, and the first character of each word
    // decides its font. In "-c A --rate HZ" the words -c and --rate become bold, A and HZ italic.
    if (!s.name) {
        // A second form, such as "-c A --rate HZ": options bold, values italic.
        std::string t;
        const std::string syn = s.synopsis;
        std::size_t at = 0;
        while (at < syn.size()) {
            // find answers npos for the last word, and min turns that into the end of the text. at
            // then becomes one past the size, which ends the loop.
            const std::size_t end = std::min(syn.find(' ', at), syn.size());
            const std::string word = syn.substr(at, end - at);
            t += (t.empty() ? "" : " ") + std::string(word[0] == '-' ? "\\fB" : "\\fI") + troff_name(word) + "\\fP";
            at = end + 1;
        }
        return t;
    }
    std::string t;
    // Only the font and dash escapes are added here: letters and value names are copied as they
    // are, so a value that held troff's own special characters would need escaping in the table.
    if (s.letter) t += std::string("\\fB\\-") + s.letter + "\\fP, ";
    t += "\\fB\\-\\-" + troff_name(s.name) + "\\fP";
    if (s.value) t += std::string(" \\fI") + s.value + "\\fP";
    return t;
}

}  // namespace

// Puts out the table's manual paragraphs in troff, in row order. It shares the table with
// usage_text and the parser, so names and values in the manual match those accepted; the
// paragraphs themselves are copied as written.
std::string manual_options()
{
    std::string t;
    // In troff's man macros .TP starts a paragraph with a heading and .TQ adds a further heading
    // to the same paragraph. --start has an empty text, so it puts out its heading alone and sets
    // shared, and --end follows with .TQ and the text for both.
    bool shared = false;   // the row before shares this one's paragraph
    for (const option_spec& s : option_table) {
        // A null text leaves the row out altogether, unlike an empty one. shared is not changed
        // here, so such a row does not break the link between its neighbours.
        if (!s.manual) continue;
        t += std::string(shared ? ".TQ\n" : ".TP\n") + manual_heading(s) + "\n" + s.manual;
        // True just when this row's text is empty, which makes the next row with a text add its
        // heading here. The last row of a sharing group must therefore have a real paragraph.
        shared = !*s.manual;
    }
    return t;
}

// The long names in table order, without dashes. Rows that are a second form of an option have no
// name and are left out, but --rate is included although it has no help of its own.
std::vector<std::string> option_names()
{
    std::vector<std::string> v;
    for (const option_spec& s : option_table)
        if (s.name) v.emplace_back(s.name);
    return v;
}

// Whether the run writes the octave bands to a file: bands were asked for, and either the output
// is csv or a file was named. The bands alone, without these, go to no file.
bool octave_file_wanted(const options& o)
{
    return o.octave != 0 && (o.csv || !o.octave_file.empty());
}

// Reads the command line in two stages: each option is applied by its own row as getopt meets it,
// then the checks that involve several options run. Since those wait for the end, the order of
// options on the command line does not affect them. The first error found is the one returned, and
// no file is opened here.
parsed parse(int argc, char** argv)
{
    // getopt's tables, made from the options' table: each option's value is
    // its index there, from 1000 on, or its letter.
    static const std::vector<option> longopts = [] {
        // Built once, on the first call, and kept. The name pointers refer to the string literals
        // of option_table, which last as long as the program.
        std::vector<option> v;
        for (std::size_t k = 0; k < sizeof option_table / sizeof option_table[0]; ++k) {
            const option_spec& s = option_table[k];
            if (s.name)
                v.push_back({s.name, s.value ? required_argument : no_argument, nullptr,
                             s.letter ? s.letter : static_cast<int>(first_index + k)});
        }
        // getopt_long finds the end of its table by a row of zeros, and misuse relies on the same
        // row.
        v.push_back({nullptr, 0, nullptr, 0});
        return v;
    }();
    static const std::string shortopts = [] {
        // The leading colon makes getopt answer ':' for a missing value, so that it can be told
        // from an unknown option, which gives '?'. With the present table the whole string is
        // ":n:w:o:c:qhV", a colon after a letter meaning that it takes a value.
        std::string v = ":";
        for (const option_spec& s : option_table)
            if (s.name && s.letter) v += std::string(1, s.letter) + (s.value ? ":" : "");
        return v;
    }();
    parsed res;
    options& o = res.o;
    // Not an option of the table: the manual's option list, written from
    // the table into the manual (scripts/man-options).
    if (argc == 2 && std::strcmp(argv[1], "--help-man") == 0) {
        // This is recognised only as the sole argument. Beside others it goes to getopt like any
        // text and ends as an unknown option.
        res.action = parsed::what::manual;
        return res;
    }
    flags f;
    // Stops getopt from printing its own messages; the texts go back in res.error for the caller
    // to show. opterr, optind, optarg and optopt are globals of the library, so two threads must
    // not parse at the same time.
    opterr = 0;
    optind = 0;   // from the start, whatever was parsed before
    int c;
    while ((c = getopt_long(argc, argv, shortopts.c_str(), longopts.data(), nullptr)) != -1) {
        if (c == ':') return bad(res, "option '" + as_written(argv[optind - 1], optopt) + "' needs a value");
        // The code is turned back into a row by the same rule that made the table: the letter if
        // there is one, else first_index plus the row's index. The two places must agree. '?' is
        // neither, so a refused option leaves s null.
        const option_spec* s = nullptr;
        for (std::size_t k = 0; k < sizeof option_table / sizeof option_table[0]; ++k) {
            const option_spec& t = option_table[k];
            if (t.name && (t.letter ? c == t.letter : c == static_cast<int>(first_index + k))) s = &t;
        }
        if (!s) return bad(res, misuse(argv[optind - 1], optopt, longopts.data()));
        // optarg is null for an option without a value. Options act in the order given, so a
        // repeated one overwrites its field, apart from --band and --cross, which add to lists.
        const std::string error = s->apply(o, f, optarg);
        if (!error.empty()) return bad(res, error);
        // Leaving here skips the checks below, so --help and --version work without an INPUT and
        // whatever follows them is not read.
        if (f.stop != parsed::what::run) {
            res.action = f.stop;
            return res;
        }
    }
    // getopt_long has by now moved the arguments that are not options to the end of argv, so
    // inputs may be written before, between or after options. A lone "-" counts as one of these,
    // which is how standard input gets into the list.
    for (int a = optind; a < argc; ++a) o.inputs.emplace_back(argv[a]);

    if (o.inputs.empty()) return bad(res, "no INPUT given");
    if (f.have_n && o.df_hz > 0.0) return bad(res, "-n and --df both choose the segment; give one");
    if (o.have_output && o.inputs.size() > 1) return bad(res, "--output takes one INPUT");
    if (!o.stats.empty() && o.inputs.size() > 1) return bad(res, "--stats takes one INPUT");
    if (!o.octave_file.empty() && o.inputs.size() > 1) return bad(res, "--octave-file takes one INPUT");
    if (f.have_tol && o.profile.empty()) return bad(res, "--tol goes with --profile FILE");
    if (o.fmin > 0.0 && o.integrate == 0) return bad(res, "--fmin goes with --integrate I");
    // Equal times are refused as well, and either option may be given alone, since one end then
    // stays open.
    if (o.have_start && o.have_end && !(o.start < o.end))
        return bad(res, "--start and --end: the start must come before the end");
    // "--at-gaps join" sets allow_gaps too, so it is caught by this check just as --allow-gaps is.
    if (o.split_gaps && o.allow_gaps) return bad(res, "--at-gaps split and --allow-gaps: choose one");
    if (o.skip_text && o.stop_at_text) return bad(res, "--skip-text and --stop-at-text: choose one");
    // With a rate the sample times come from the count of samples, so there are no gaps to cut at.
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
    // The summary can give way to a PSD on standard output by going to standard error, but the
    // JSON is written to standard output itself, and a reader could not separate the two.
    if (o.json && o.have_output && o.output == "-")
        return bad(res, "--json and --output - would both write to standard output");
    // The column text is read only now because the meaning of a single column depends on --rate,
    // which may come after -c on the command line.
    if (o.columns) {
        if (!parse_columns(f.columns, o.choice, o.tcol, o.acols))
            return bad(res, "--columns: '" + f.columns +
                                "' is not T,A or A (different column numbers from 1 or header names, at most 8 "
                                "amplitude columns)");
        // tcol is 0 for a time column given by name as well, so choice.time has to be asked too:
        // -c with two names needs no rate, while "-c 3" does, having no times to take the interval
        // from.
        if (o.tcol == 0 && !o.choice.time && o.rate <= 0.0)
            return bad(res, "--columns A (no time column) needs --rate HZ");
    }
    // Raw samples carry neither times nor a header that tells the rate, so it has to come from the
    // command line.
    if (o.raw && o.rate <= 0.0) return bad(res, "--raw TYPE needs the sample rate: --rate HZ");
    if (o.raw && o.columns) return bad(res, "--raw: a raw record has channels, not columns: choose them with --pick");
    if (f.have_channels && !o.raw) return bad(res, "--channels goes with --raw TYPE");
    if (f.have_offset && !o.raw) return bad(res, "--offset goes with --raw TYPE");
    // The layout gets its own copy of the rate. It is set here, after the last option, because
    // --raw and --rate may come in either order.
    o.layout.rate = o.rate;
    if (!o.picks.empty() && o.columns) return bad(res, "--pick and --columns both choose what is read; give one");
    // Without --pick every channel is read, so the count itself must fit max_channels. With a
    // --pick it may be larger, because the list has already been limited to that many.
    if (o.raw && o.picks.empty() && o.layout.channels > max_channels)
        return bad(res, "--channels " + std::to_string(o.layout.channels) +
                            ": at most 8 channels are read at once: choose them with --pick");
    // Only a raw record's channel count is known now, from --channels; for other inputs a pick
    // cannot be checked before the file is opened. With "--channels 4", a pick of 5 is refused
    // here.
    for (const int q : o.picks)
        if (o.raw && q > o.layout.channels)
            return bad(res, "--pick: there is no channel " + std::to_string(q) + " in " +
                                std::to_string(o.layout.channels) + " --channels");
    // Each amplitude column gets files of its own, so a fixed name would stand for several files
    // at once; {col} makes the names differ. With --table no PSD is written, and the names are not
    // checked.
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
    // Standard input needs more than a file does: it has no name to build output names from, and
    // it cannot be read a second time. The loop looks at every input so that a "-" among several
    // files is found too.
    for (const auto& in : o.inputs) {
        if (in != "-") continue;
        if (o.inputs.size() > 1) return bad(res, "standard input ('-') is the only INPUT of a run");
        // The table writes no output file, so neither a name nor a segment size is asked for.
        if (o.table) continue;
        if (!o.have_output) return bad(res, "standard input ('-') needs --output FILE");
        // With -n the size is known at once. With --df it follows from 1/((n-1) dt), so the
        // interval must be known before reading, which only --rate provides. Otherwise the samples
        // would have to be counted in a first pass.
        if (!o.one_pass) return bad(res, "standard input ('-') is read once: give -n N (or --df HZ with --rate HZ)");
        // The default name of this file is made from the input's name, which "-" does not have.
        // Bands without csv and without a named file write none, so they pass.
        if (octave_file_wanted(o) && o.octave_file.empty())
            return bad(res, "standard input ('-') needs --octave-file FILE for its octave bands in csv");
    }
    return res;
}

}  // namespace spectrel::cli
