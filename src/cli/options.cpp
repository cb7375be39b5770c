// The command line's options, parsed without side effects: getopt reads
// them after the table (option_table.cpp), each value is read by its row's
// parser, and validate() checks them across one another.
#include "cli/options.h"

#include "cli/embed.h"
#include "cli/option_table.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>

namespace spectrel::cli {

using detail::option_count;
using detail::option_spec;
using detail::option_table;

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

// The edit distance of a and b: insertions, deletions, substitutions and
// swaps of two neighbours, one each.
std::size_t distance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t same = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + same});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The long names nearest a word that is none, in the table's order: those
// a mistyped letter or two away (one for a word of up to four letters);
// none when every name is farther.
std::vector<std::string> nearest_names(const std::string& word)
{
    const std::size_t most = word.size() <= 4 ? 1 : 2;
    std::size_t best = most + 1;
    std::vector<std::string> near;
    for (std::size_t k = 0; k < option_count; ++k) {
        const char* name = option_table[k].name;
        // A name of one letter (--q) is a letter away from every other
        // letter: it is suggested for no word.
        if (!name || !name[1]) continue;
        const std::size_t d = distance(word, name);
        if (d < best) near.clear();
        if (d <= std::min(best, most)) near.emplace_back(name);
        best = std::min(best, d);
    }
    return near;
}

// "; did you mean '--a'?" after an unknown option: the long names nearest
// the word written, after "--" or after a single '-' (-json for --json).
// Empty when no name is near.
std::string suggestion(const std::string& written)
{
    if (written.size() < 2 || written[0] != '-') return {};
    const std::string word =
        written.compare(0, 2, "--") == 0 ? written.substr(2, written.find('=') - 2) : written.substr(1);
    if (word.empty()) return {};
    const std::vector<std::string> near = nearest_names(word);
    std::string s;
    for (std::size_t k = 0; k < near.size(); ++k)
        s += std::string(k == 0 ? "" : k + 1 == near.size() ? " or " : ", ") + "'--" + near[k] + "'";
    return s.empty() ? s : "; did you mean " + s + "?";
}

// The argument an unknown short option begins, when it is the first letter
// of a word of several (-json): getopt is then still on that argument. Empty
// for a letter that ends its argument or follows another (-qx).
std::string word_begun(int argc, char** argv, int letter)
{
    if (letter <= 0 || optind >= argc) return {};
    const char* before = argv[optind - 1];
    const bool ends_before = before[0] == '-' && before[1] != '-' && before[std::strlen(before) - 1] == letter;
    const char* at = argv[optind];
    if (ends_before || at[0] != '-' || at[1] != letter || at[2] == '\0') return {};
    return at;
}

// What is wrong with an option getopt refused: a value given to an option
// that takes none, a prefix of several long options, or an unknown one
// (with the names nearest it; `begun`: the word a short one begins).
std::string misuse(const char* arg, int letter, const option* longopts, const std::string& begun)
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
    return "unknown option '" + name + "'" + suggestion(name.compare(0, 2, "--") == 0 ? std::string(arg) : begun);
}

const char usage_head[] = "Usage: spectrel [OPTIONS] INPUT...   one analysis per INPUT, no questions asked\n       spectrel -n N -o FILE [OPTIONS] -   the record from standard input\n       spectrel --table INPUT...     the record's figures and the table of segment sizes\n       spectrel                      the console dialogue\n\nPower spectral density of a time history (time, amplitude) by averaging\nthe spectra of half-overlapping segments.\n\n";
const char usage_tail[] = "\nINPUT '-' is standard input, read once: it needs -o FILE, and -n N (or\n--df HZ with --rate HZ).\n\nExit status: 0 when every INPUT gave its PSD, 1 when any failed (the\nothers are still done), 2 for a usage error or a profile that cannot be\nread, 3 when every INPUT gave its PSD and one is out of the profile's\ntolerance (or a shock response spectrum out of --srs-profile's).\n";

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

// Codes of long options without a letter start here, above any char, so they cannot be mistaken
// for an option's letter or for getopt's own ':' and '?'.
constexpr int first_index = 1000;

// getopt's long options, made from the table: each option's value is its
// index there, from first_index on, or its letter.
const std::vector<option>& long_options()
{
    static const std::vector<option> v = [] {
        std::vector<option> t;
        for (std::size_t k = 0; k < option_count; ++k) {
            const option_spec& s = option_table[k];
            if (s.name)
                t.push_back({s.name, s.value ? required_argument : no_argument, nullptr,
                             s.letter ? s.letter : static_cast<int>(first_index + k)});
        }
        t.push_back({nullptr, 0, nullptr, 0});
        return t;
    }();
    return v;
}

// getopt's short options: ':' first, for a missing value told apart.
const std::string& short_options()
{
    static const std::string v = [] {
        std::string t = ":";
        for (std::size_t k = 0; k < option_count; ++k) {
            const option_spec& s = option_table[k];
            if (s.name && s.letter) t += std::string(1, s.letter) + (s.value ? ":" : "");
        }
        return t;
    }();
    return v;
}

// The row getopt's answer c stands for, or nullptr.
const option_spec* row_of(int c)
{
    for (std::size_t k = 0; k < option_count; ++k) {
        const option_spec& t = option_table[k];
        if (t.name && (t.letter ? c == t.letter : c == static_cast<int>(first_index + k))) return &t;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> nearest_options(const std::string& word)
{
    return nearest_names(word);
}

std::string usage_text()
{
    constexpr std::size_t column = 22;   // the help texts start at column 24
    std::string t = std::string(usage_head) + "Options:\n";
    for (std::size_t k = 0; k < option_count; ++k) {
        const option_spec& s = option_table[k];
        if (!s.help) continue;
        std::string left = synopsis_of(s);
        // At least two blanks between an option and its text.
        left += left.size() + 2 <= column ? std::string(column - left.size(), ' ') : std::string(2, ' ');
        const std::string help = s.help;
        std::size_t at = 0;
        for (std::size_t end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
            t += "  " + (at == 0 ? left : std::string(column, ' ')) + help.substr(at, end + 1 - at);
        }
    }
    return t + usage_tail;
}

std::vector<listed_option> option_list()
{
    std::vector<listed_option> v;
    for (std::size_t k = 0; k < option_count; ++k) {
        const option_spec& s = option_table[k];
        if (!s.help) continue;
        std::string left = synopsis_of(s);
        left.erase(0, left.find_first_not_of(' '));
        v.push_back({left, s.joined});
    }
    return v;
}

std::vector<std::string> option_names()
{
    std::vector<std::string> v;
    for (std::size_t k = 0; k < option_count; ++k)
        if (option_table[k].name) v.emplace_back(option_table[k].name);
    return v;
}

// Whether the run writes the octave bands to a file: bands were asked for, and either the output
// is csv or a file was named. The bands alone, without these, go to no file.
bool octave_file_wanted(const options& o)
{
    return o.octave != 0 && (o.csv || !o.octave_file.empty());
}

parsed parse(int argc, char** argv)
{
    parsed res;
    options& o = res.o;
    detail::given g;
    opterr = 0;
    optind = 0;   // from the start, whatever was parsed before
    int c;
    while ((c = getopt_long(argc, argv, short_options().c_str(), long_options().data(), nullptr)) != -1) {
        if (c == ':') return bad(res, "option '" + as_written(argv[optind - 1], optopt) + "' needs a value");
        const option_spec* s = row_of(c);
        if (!s)
            return bad(res, misuse(argv[optind - 1], optopt, long_options().data(), word_begun(argc, argv, optopt)));
        const std::string error = s->apply(o, g, optarg);
        if (!error.empty()) return bad(res, error);
        if (g.stop != parsed::what::run) {
            res.action = g.stop;
            return res;
        }
    }
    for (int a = optind; a < argc; ++a) o.inputs.emplace_back(argv[a]);
    const std::string wrong = detail::validate(o, g);
    return wrong.empty() ? res : bad(res, wrong);
}

}  // namespace spectrel::cli
