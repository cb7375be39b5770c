// Test profiles: reading the breakpoints, the level between them, the
// closed-form rms, and the verdict of a PSD.
#include "engine/report/profile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace spectrel {

namespace {

// A number that is all of the word (strtod's syntax, which takes a sign),
// but not a hexadecimal one ("0x14"), which no profile means.
bool number(const std::string& word, double& v)
{
    if (word.empty() || word.find_first_of("xX") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtod(word.c_str(), &end);
    return *end == '\0';
}

std::string lower_ascii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool is_slope_unit(const std::string& word)
{
    const std::string w = lower_ascii(word);
    return w == "db/oct" || w == "db/octave";
}

// The slope's number when word ends with its unit ("+3dB/oct").
bool glued_slope(const std::string& word, std::string& num)
{
    const std::string w = lower_ascii(word);
    for (const char* unit : {"db/octave", "db/oct"}) {
        const std::string u = unit;
        if (w.size() > u.size() && w.compare(w.size() - u.size(), u.size(), u) == 0) {
            num = word.substr(0, w.size() - u.size());
            return true;
        }
    }
    return false;
}

std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> w;
    std::size_t at = 0;
    for (;;) {
        at = line.find_first_not_of(" \t\r\v\f", at);
        if (at == std::string::npos) break;
        const std::size_t end = line.find_first_of(" \t\r\v\f", at);
        w.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return w;
}

// Text of a line as a message shows it: a byte that is not printable
// ASCII (a NUL, a byte-order mark, a no-break space) as \xHH, and '\' as
// "\\", so that nothing in it is invisible or mistaken.
std::string shown(const std::string& s)
{
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += ch;
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        }
    }
    return out;
}

std::string trimmed(const std::string& s)
{
    const std::size_t a = s.find_first_not_of(" \t\r\v\f");
    if (a == std::string::npos) return {};
    const std::size_t b = s.find_last_not_of(" \t\r\v\f");
    return s.substr(a, b + 1 - a);
}

// The least level taken: the least double of full precision, below which
// levels and their ratios lose digits and run to 0 and infinity.
constexpr double level_least = std::numeric_limits<double>::min();

std::string figure(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

// A breakpoint as written: its level, or a slope in its place.
struct written {
    double f;
    std::string f_text;
    bool slope;
    double value;   // the level, or the slope in dB/oct
    int line;
};

profile failed(int line, const std::string& what)
{
    profile p;
    p.fail = fail_text(what, fault::bad_profile, line);
    return p;
}


// The level at f that a slope gives from the level l0 at f0: a level of
// power, or with `amplitude` of an amplitude (20 log10 of a ratio in dB).
double along(double f0, double l0, double f, double db_per_octave, bool amplitude)
{
    const double b = slope_exponent(db_per_octave);
    return l0 * std::pow(f / f0, amplitude ? b / 2.0 : b);
}

}  // namespace

double deviation_db(double x, double ref)
{
    const double q = x / ref;
    if (std::isfinite(q) && q >= std::numeric_limits<double>::min()) return 10.0 * std::log10(q);
    return 10.0 * (std::log10(x) - std::log10(ref));
}

double slope_exponent(double db_per_octave)
{
    // 10 log10(2) dB per octave is an exponent of 1.
    return db_per_octave / (10.0 * std::log10(2.0));
}

namespace {

// One line of a profile read into r: false with the failure in why when
// the line is no breakpoint or breaks the order; a line with nothing but
// blanks and a comment is none (`empty`).
bool read_row(std::string content, int line, const std::vector<written>& rows, written& r, bool& empty,
              profile& why)
{
    empty = false;
    // strtod would stop at a NUL and the rest of the line be lost.
    if (content.find('\0') != std::string::npos) {
        why = failed(line, "the line holds a NUL byte: '" + shown(trimmed(content)) + "'");
        return false;
    }
    const std::size_t hash = content.find('#');
    if (hash != std::string::npos) content.erase(hash);
    const std::vector<std::string> w = words_of(content);
    if (w.empty()) {
        empty = true;
        return true;
    }
    const std::string shape =
        "expected FREQUENCY LEVEL or FREQUENCY SLOPE dB/oct, not '" + shown(trimmed(content)) + "'";
    r = written{};
    r.line = line;
    r.f_text = w[0];
    std::string value_text = w.size() > 1 ? w[1] : std::string();
    if (w.size() == 3 && is_slope_unit(w[2])) {
        r.slope = true;
    } else if (w.size() == 2 && glued_slope(w[1], value_text)) {
        r.slope = true;
    } else if (w.size() != 2) {
        why = failed(line, shape);
        return false;
    }
    std::string wrong;
    if (!number(w[0], r.f) || !number(value_text, r.value))
        wrong = shape;
    else if (!(std::isfinite(r.f) && r.f > 0.0))
        wrong = "the frequency '" + shown(w[0]) + "' is not a positive number of hertz";
    else if (r.slope && !std::isfinite(r.value))
        wrong = "the slope '" + shown(value_text) + "' dB/oct is not a finite number";
    else if (!r.slope && !(std::isfinite(r.value) && r.value > 0.0))
        wrong = "the level '" + shown(value_text) + "' is not a positive number (levels are on log axes)";
    else if (!r.slope && r.value < level_least)
        wrong = "the level '" + shown(value_text) + "' is too small: levels start at " + figure(level_least);
    else if (!rows.empty() && !(r.f > rows.back().f))
        wrong = "the frequency '" + shown(w[0]) + "' is not above the one before it ('" + shown(rows.back().f_text) +
                "', line " + std::to_string(rows.back().line) + ")";
    if (wrong.empty()) return true;
    why = failed(line, wrong);
    return false;
}

// The breakpoints as written, line by line; false with the failure in why.
bool read_rows(const std::string& text, std::vector<written>& rows, profile& why)
{
    int line = 0;
    // A byte-order mark before the first line is no part of it.
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        ++line;
        written r{};
        bool empty = false;
        if (!read_row(text.substr(at, end - at), line, rows, r, empty, why)) return false;
        at = end + 1;
        if (!empty) rows.push_back(r);
    }
    if (rows.size() >= 2) return true;
    why = failed(0, rows.empty() ? std::string("the profile holds no breakpoint; it needs at least two")
                                 : "the profile holds one breakpoint (line " + std::to_string(rows[0].line) +
                                       "); it needs at least two");
    return false;
}

// Each breakpoint's level: the slopes before the first level from it
// downwards, every other slope from the breakpoint before it. False with
// the failure in p when no breakpoint gives a level.
bool levels_of(const std::vector<written>& rows, profile& p, bool amplitude)
{
    std::size_t first_level = rows.size();
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (!rows[k].slope) {
            first_level = k;
            break;
        }
    if (first_level == rows.size()) {
        p = failed(rows[0].line, "no breakpoint gives a level, so no slope has a level at either end to follow from");
        return false;
    }
    p.points.resize(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        p.points[k].f = rows[k].f;
        p.points[k].line = rows[k].line;
    }
    p.points[first_level].level = rows[first_level].value;
    for (std::size_t k = first_level; k-- > 0;)
        p.points[k].level = along(rows[k + 1].f, p.points[k + 1].level, rows[k].f, rows[k].value, amplitude);
    for (std::size_t k = first_level + 1; k < rows.size(); ++k)
        p.points[k].level = rows[k].slope ? along(rows[k - 1].f, p.points[k - 1].level, rows[k].f, rows[k].value, amplitude)
                                          : rows[k].value;
    return true;
}

// Whether every level a slope gave can be judged against, and the
// profile's rms and each segment's mean square in it are finite numbers
// (else its verdict would say NaN); the failure into p when not.
bool levels_usable(profile& p)
{
    for (const breakpoint& b : p.points) {
        const double v = b.level;
        if (!(std::isfinite(v) && v > 0.0)) {
            p = failed(b.line, "the slope gives a level that is not a positive finite number");
            return false;
        }
        if (v < level_least) {
            p = failed(b.line,
                       "the slope gives a level of " + figure(v) + ", too small: levels start at " + figure(level_least));
            return false;
        }
    }
    double ms = 0.0;
    for (std::size_t k = 1; k < p.points.size(); ++k) {
        const breakpoint& a = p.points[k - 1];
        const breakpoint& b = p.points[k];
        const double seg = segment_mean_square(a.f, a.level, b.f, b.level);
        ms += seg;
        if (!std::isfinite(seg) || !std::isfinite(ms)) {
            p = failed(b.line, "the levels are too large: the profile's mean square up to " + figure(b.f) +
                                   " Hz is not a finite number");
            return false;
        }
    }
    return true;
}

}  // namespace

profile read_profile(const std::string& text)
{
    std::vector<written> rows;
    profile p;
    // Each step leaves its failure in p, and the next is not taken.
    if (read_rows(text, rows, p) && levels_of(rows, p, false)) levels_usable(p);
    return p;
}

profile read_amplitude_profile(const std::string& text)
{
    std::vector<written> rows;
    profile p;
    if (read_rows(text, rows, p) && levels_of(rows, p, true)) levels_usable(p);
    return p;
}

double profile_level(const std::vector<breakpoint>& p, double f)
{
    if (p.size() < 2 || !(f >= p.front().f && f <= p.back().f)) return std::numeric_limits<double>::quiet_NaN();
    std::size_t k = 1;
    while (k + 1 < p.size() && f > p[k].f) ++k;
    const breakpoint& a = p[k - 1];
    const breakpoint& b = p[k];
    if (f == a.f) return a.level;
    if (f == b.f) return b.level;
    const double u = std::log(f / a.f) / std::log(b.f / a.f);
    return a.level * std::exp(u * std::log(b.level / a.level));
}

double segment_mean_square(double f1, double l1, double f2, double l2)
{
    const double r = std::log(f2 / f1);
    const double q = (l2 * f2) / (l1 * f1);
    if (!(std::isfinite(q) && q >= level_least)) {
        // Levels so far apart that their ratio is beyond double's range,
        // though the mean square need not be: the same from the logarithms.
        const double y = std::log(l2) - std::log(l1) + r;
        return (l2 * f2 - l1 * f1) * r / y;
    }
    const double x = std::log(q);
    const double e = x == 0.0 ? 1.0 : std::expm1(x) / x;
    return l1 * f1 * r * e;
}

double profile_rms(const std::vector<breakpoint>& p)
{
    double ms = 0.0;
    for (std::size_t k = 1; k < p.size(); ++k) ms += segment_mean_square(p[k - 1].f, p[k - 1].level, p[k].f, p[k].level);
    return std::sqrt(ms);
}

int main_lobe_lines(window_kind w)
{
    return w == window_kind::hann ? 2 : 1;
}

namespace {

// The window's response is taken at this many points a line, over this
// many lines either side of the line: the main lobe and the sidelobes
// that carry what a steep profile leaks into the line. The boxcar's fall
// as 1/nu^2 (1e-4 of the peak at 32 lines); Hann's as 1/nu^6, below 1e-7
// of it past 8 lines.
constexpr int response_points_per_line = 8;

int response_lines(window_kind w)
{
    return w == window_kind::hann ? 8 : 32;
}

// The window's power response at nu lines from its centre, for a long
// segment: the boxcar's sinc^2, and Hann's, whose transform is the
// boxcar's at nu and half of it at nu -/+ 1 with the opposite sign.
double window_power(double nu, window_kind w)
{
    const auto sinc = [](double x) { return x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x); };
    if (w == window_kind::rect) {
        const double s = sinc(nu);
        return s * s;
    }
    const double h = 0.5 * sinc(nu) + 0.25 * sinc(nu - 1.0) + 0.25 * sinc(nu + 1.0);
    return h * h;
}

}  // namespace

std::vector<double> window_bias_db(const std::vector<breakpoint>& p, std::int32_t nlines, double bin, window_kind w)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> bias(static_cast<std::size_t>(nlines > 0 ? nlines : 0), nan);
    if (p.size() < 2 || nlines < 2 || !(bin > 0.0)) return bias;
    const int half = main_lobe_lines(w);
    const int sub = response_points_per_line;
    const double h = bin / sub;
    const int reach = response_lines(w) * sub;
    // The profile on the points m h of its band that the lines' responses
    // reach (at most (nlines + 64) 8 of them, whatever the band).
    const double first = std::max(std::ceil(p.front().f / h), double(sub - reach));
    const double last = std::min(std::floor(p.back().f / h), double(std::int64_t(nlines - 1) * sub + reach));
    if (!(last >= first)) return bias;
    const auto m0 = static_cast<std::int64_t>(first);
    const auto m1 = static_cast<std::int64_t>(last);
    std::vector<double> level(static_cast<std::size_t>(m1 - m0 + 1));
    for (std::int64_t m = m0; m <= m1; ++m)
        level[static_cast<std::size_t>(m - m0)] = profile_level(p, static_cast<double>(m) * h);
    std::vector<double> weight(static_cast<std::size_t>(2 * reach + 1));
    for (int j = -reach; j <= reach; ++j) weight[static_cast<std::size_t>(j + reach)] = window_power(double(j) / sub, w);
    for (std::int32_t k = 1; k < nlines; ++k) {
        if ((k - half) * bin < p.front().f || (k + half) * bin > p.back().f) continue;
        const std::int64_t c = std::int64_t(k) * sub;
        // The profile seen through the response, over the part of it within
        // the band (beyond, the record's drive is no part of the profile).
        const std::int64_t lo = std::max(c - reach, m0);
        const std::int64_t hi = std::min(c + reach, m1);
        // Four sums side by side, added in a fixed order: the same bits on
        // every run, a quarter of the adds' chain.
        const double* wt = weight.data() + (lo - c + reach);
        const double* lv = level.data() + (lo - m0);
        const std::int64_t count = hi - lo + 1;
        double ws[4] = {0.0, 0.0, 0.0, 0.0};
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        std::int64_t q = 0;
        for (; q + 4 <= count; q += 4)
            for (int r = 0; r < 4; ++r) {
                ws[r] = wt[q + r] + ws[r];
                sum[r] = wt[q + r] * lv[q + r] + sum[r];
            }
        for (; q < count; ++q) {
            ws[0] = wt[q] + ws[0];
            sum[0] = wt[q] * lv[q] + sum[0];
        }
        const double seen = ((sum[0] + sum[1]) + (sum[2] + sum[3])) / ((ws[0] + ws[1]) + (ws[2] + ws[3]));
        bias[static_cast<std::size_t>(k)] = deviation_db(seen, profile_level(p, k * bin));
    }
    return bias;
}

verdict judge(const std::vector<breakpoint>& p, const double* lines, std::int32_t nlines, double df,
              const tolerance& tol, const edge_rule& rule)
{
    verdict v;
    v.edges_judged = rule.judge;
    const std::vector<double> bias_db = window_bias_db(p, nlines, rule.bin > 0.0 ? rule.bin : df, rule.window);
    v.profile_rms = profile_rms(p);
    v.worst_db = std::numeric_limits<double>::quiet_NaN();
    v.worst_frequency = std::numeric_limits<double>::quiet_NaN();
    v.last_line = nlines > 0 ? (nlines - 1) * df : 0.0;
    v.low = p.front().f;
    v.high = p.back().f;
    const double up = std::pow(10.0, tol.up_db / 10.0);
    const double down = std::pow(10.0, -tol.down_db / 10.0);
    double worst_ratio = -std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (std::int32_t k = 1; k < nlines; ++k) {
        const double f = k * df;
        if (f < p.front().f) continue;
        if (f > p.back().f) break;
        const double ref = profile_level(p, f);
        const double x = lines[k];
        sum = x + sum;
        const bool outside = x > ref * up || x < ref * down;
        const double dev = x > 0.0 ? deviation_db(x, ref) : -std::numeric_limits<double>::infinity();
        // The lobe past an end, or a bias beyond a tenth of the tolerance on
        // its side.
        const double bias = bias_db[static_cast<std::size_t>(k)];
        if (std::isnan(bias) || bias > tol.up_db / 10.0 || -bias > tol.down_db / 10.0) {
            v.edges.push_back({k, f, dev, outside});
            if (!rule.judge) continue;
        }
        ++v.lines;
        if (outside) ++v.outside;
        const double ratio = dev >= 0.0 ? dev / tol.up_db : -dev / tol.down_db;
        if (ratio > worst_ratio) {
            worst_ratio = ratio;
            v.worst_db = dev;
            v.worst_frequency = f;
        }
    }
    v.rms = std::sqrt(df * sum);
    v.rms_error_pct = 100.0 * (v.rms / v.profile_rms - 1.0);
    v.pass = v.lines > 0 && v.outside == 0 && std::fabs(v.rms_error_pct) <= tol.rms_pct;
    return v;
}

}  // namespace spectrel
