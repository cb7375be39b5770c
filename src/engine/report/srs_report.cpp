// The shock response spectrum's part of an input's report.
#include "engine/report/srs_report.h"

#include <cmath>
#include <cstdlib>

namespace spectrel {

namespace {

// Maps the spectrum's option names to and from their enums, reads a list of natural frequencies,
// compares a spectrum with a required profile and finds its largest maximax. Type names are looked
// up in one table in both directions, so a name written out can be read back. The comparison
// resets the verdict it is given, takes each line's level from profile_level and its peaks from
// overall or maximax, and gathers the lines outside into ranges. The search for the highest reads
// a channel's lines alone and needs no verdict.
struct named_type {
    srs_type t;
    const char* name;
};

const named_type type_names[] = {
    {srs_type::absolute_acceleration, "absolute-acceleration"},
    {srs_type::pseudo_velocity, "pseudo-velocity"},
    {srs_type::relative_displacement, "relative-displacement"},
    {srs_type::relative_velocity, "relative-velocity"},
    {srs_type::pseudo_acceleration, "pseudo-acceleration"},
};

}  // namespace

const char* srs_type_name(srs_type t)
{
    for (const named_type& n : type_names)
        if (n.t == t) return n.name;
    return "";
}

bool srs_type_named(const std::string& name, srs_type& t)
{
    for (const named_type& n : type_names)
        if (name == n.name) {
            // Written only on a match: an unknown name leaves the caller's t as it was.
            t = n.t;
            return true;
        }
    return false;
}

const char* srs_start_name(srs_start s)
{
    switch (s) {
    case srs_start::rest:
        return "rest";
    case srs_start::shift:
        return "shift";
    case srs_start::mean:
        return "mean";
    }
    return "";
}

namespace {

// Digits with a decimal point and an exponent, as the options take a number:
// strtod alone would also take hex ("0x10"), "inf" and "nan", and stop at a
// NUL byte with the rest of the word unread.
bool decimal_word(const std::string& w)
{
    std::size_t k = 0;
    const auto digit = [&] { return k < w.size() && w[k] >= '0' && w[k] <= '9'; };
    if (k < w.size() && (w[k] == '+' || w[k] == '-')) ++k;
    int digits = 0;
    for (; digit(); ++k) ++digits;
    if (k < w.size() && w[k] == '.')
        for (++k; digit(); ++k) ++digits;
    if (digits == 0) return false;
    if (k < w.size() && (w[k] == 'e' || w[k] == 'E')) {
        ++k;
        if (k < w.size() && (w[k] == '+' || w[k] == '-')) ++k;
        if (!digit()) return false;
        while (digit()) ++k;
    }
    // Leftover characters refuse the word: "1.5e3" ends exactly at its size, while "10Hz" stops at
    // k = 2 of 4.
    return k == w.size();
}

}  // namespace

failure read_frequencies(const std::string& text, std::vector<double>& fn)
{
    // After a failure fn holds the frequencies accepted before the bad line.
    fn.clear();
    std::size_t at = 0;
    int line = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(at, end - at);
        at = end + 1;
        ++line;
        // Without a '#', find gives npos and substr keeps the whole line.
        l = l.substr(0, l.find('#'));
        const std::size_t b = l.find_first_not_of(" \t\r");
        if (b == std::string::npos) continue;
        const std::size_t e = l.find_last_not_of(" \t\r");
        const std::string word = l.substr(b, e + 1 - b);
        if (word.find('\0') != std::string::npos)
            return fail_text("the line holds a NUL byte", fault::bad_profile, line);
        char* stop = nullptr;
        const double f = std::strtod(word.c_str(), &stop);
        // Well-formed decimals can still fail here: "1e999" overflows to infinity and "1e-999"
        // underflows to zero.
        if (!decimal_word(word) || *stop != '\0' || !std::isfinite(f) || !(f > 0.0))
            return fail_text("'" + word + "' is not a natural frequency (a positive number of hertz)",
                             fault::bad_profile, line);
        if (!fn.empty() && !(f > fn.back()))
            return fail_text("'" + word + "' is not above the frequency before it", fault::bad_profile, line);
        fn.push_back(f);
    }
    if (fn.empty()) return fail_text("the file lists no natural frequency", fault::bad_profile);
    return {};
}

void srs_judge(const std::vector<breakpoint>& p, const std::vector<srs_line>& lines, const srs_tolerance& tol,
               srs_verdict& v)
{
    v = srs_verdict{};
    v.judged = true;
    v.worst_frequency = std::nan("");
    v.level.assign(lines.size(), std::nan(""));
    double worst_ratio = -HUGE_VAL;
    bool in_range = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const srs_line& l = lines[k];
        const double level = profile_level(p, l.fn);
        v.level[k] = level;
        // The negated test also catches NaN, the level outside the profile's band. Such a line
        // ends the current range and is not counted.
        if (!(level > 0.0)) {
            in_range = false;
            continue;
        }
        ++v.lines;
        const srs_peaks whole = overall(l);
        const double values[2] = {tol.both ? whole.positive.value : maximax(l), -whole.negative.value};
        bool out = false;
        double line_worst = 0.0;
        double line_ratio = -HUGE_VAL;
        for (int q = 0; q < (tol.both ? 2 : 1); ++q) {
            // 20 log10 of the ratio; a value of 0 is -infinity dB.
            const double dev = values[q] > 0.0 ? 2.0 * deviation_db(values[q], level) : -HUGE_VAL;
            // Dividing by its own bound makes the two sides comparable: with +6 and -3 dB, a
            // deviation of +4 gives 0.67 and -2.5 gives 0.83, so the smaller deviation is the
            // worse. A value of 0 gives an infinite ratio.
            const double ratio = dev > 0.0 ? dev / tol.up_db : -dev / tol.down_db;
            if (dev > tol.up_db || dev < -tol.down_db) out = true;
            if (ratio > line_ratio) {
                line_ratio = ratio;
                line_worst = dev;
            }
        }
        // Strictly greater, so the earliest line keeps a tie; the start at -HUGE_VAL lets even a
        // line exactly on the profile be recorded.
        if (line_ratio > worst_ratio) {
            worst_ratio = line_ratio;
            v.worst_db = line_worst;
            v.worst_frequency = l.fn;
        }
        if (!out) {
            in_range = false;
            continue;
        }
        ++v.outside;
        if (!in_range) v.failing.push_back({l.fn, l.fn, line_worst});
        // back() exists here: in_range is true only after a range was pushed.
        failing_range& f = v.failing.back();
        f.high = l.fn;
        const double fr = f.worst_db > 0.0 ? f.worst_db / tol.up_db : -f.worst_db / tol.down_db;
        if (line_ratio > fr) f.worst_db = line_worst;
        in_range = true;
    }
    v.pass = v.lines > 0 && v.outside == 0;
}

void srs_highest(srs_channel& c)
{
    c.highest = 0.0;
    // Stands when every maximax is 0, since the loop replaces it only for a value above 0.
    c.highest_frequency = c.lines.empty() ? 0.0 : c.lines.front().fn;
    for (const srs_line& l : c.lines) {
        const double m = maximax(l);
        if (m > c.highest) {
            c.highest = m;
            c.highest_frequency = l.fn;
        }
    }
}

}  // namespace spectrel
